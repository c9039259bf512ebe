// The input table of the strict test: the values the sweep never meets.
#pragma once

#include <vector>

#include "kernels/Precision.h"

namespace ostravine {

// One component's operands: the test computes First - Second.
template <class Element>
struct StrictPair {
    Element First, Second;
};

// Every ordered pair of the precision's special values (signed zeros,
// smallest and largest denormals, smallest normal, 1 and its neighbours,
// values a few ulps apart, far-apart exponents, the largest finite values,
// infinities, quiet NaNs with payloads; for Extended also pseudo-denormals,
// unnormals, a pseudo-infinity and a pseudo-NaN), pairs whose differences
// are tiny normals and denormals across the range, then the pairs found by search on
// which the x87's rounding to 64 bits and then to the type differs from
// rounding once (Double only: with 53 or 64 bits the Single result always
// comes out as if rounded once).
template <class P>
std::vector<StrictPair<typename P::Element>> StrictPairs();

// The pairs found by search, kept apart so a test can show they are what
// they claim to be.
std::vector<StrictPair<double>> DoubleRoundingPairs();

#define OSTRAVINE_STRICT_PAIRS_OF(P) extern template std::vector<StrictPair<P::Element>> StrictPairs<P>();
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_STRICT_PAIRS_OF)
#undef OSTRAVINE_STRICT_PAIRS_OF

}  // namespace ostravine
