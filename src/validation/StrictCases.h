// The input table of the strict test: the values the sweep never meets.
#pragma once

#include <limits>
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

// Every ordered pair of a signalling NaN (payloads below, at and above
// those of the quiet NaNs, both signs) and any of the values of StrictPairs'
// first part or another signalling NaN. The x87 raises the invalid
// operation on each; with it masked, which NaN comes out depends on the
// instruction sequence.
template <class P>
std::vector<StrictPair<typename P::Element>> SignallingNaNPairs();

// The binades of the type: the exponents (as ilogb gives them) that a
// nonzero finite value can have, from the smallest denormal's to that of
// the largest finite value. A denormal's binade is that of its leading bit.
template <class Element>
inline constexpr int LowestBinade = std::numeric_limits<Element>::min_exponent - std::numeric_limits<Element>::digits;
template <class Element>
inline constexpr int HighestBinade = std::numeric_limits<Element>::max_exponent - 1;

// The pairs of one binade: operands in it with significands at both of its
// ends and a few in between (1, 1 + ulp, 1.5, 1.0101..., 2 - 2 ulp,
// 2 - ulp), less and plus a value between half an ulp and one ulp of them
// (the exact half included), which leaves the rounding of each setting to
// decide and, at the binade's bottom, borrows into the binade below or, at
// its top, carries into the one above (past the largest value: overflow);
// differences that land in it from the binade above, exactly (2^e, and the
// binade's largest value) and by a borrow that rounds; 2^e again by
// cancellation, from operands a whole significand width up; and each pair
// also with both signs turned. At least one difference of the binade's
// pairs is exact, so every binade holds a result under every setting.
// Built from bit patterns, so it costs no arithmetic.
template <class P>
std::vector<StrictPair<typename P::Element>> BinadePairs(int binade);
// The same pairs added at the end of a list.
template <class P>
void AppendBinadePairs(int binade, std::vector<StrictPair<typename P::Element>>& pairs);

#define OSTRAVINE_STRICT_PAIRS_OF(P)                                                      \
    extern template std::vector<StrictPair<P::Element>> SignallingNaNPairs<P>();          \
    extern template std::vector<StrictPair<P::Element>> BinadePairs<P>(int);              \
    extern template void AppendBinadePairs<P>(int, std::vector<StrictPair<P::Element>>&); \
    extern template std::vector<StrictPair<P::Element>> StrictPairs<P>();
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_STRICT_PAIRS_OF)
#undef OSTRAVINE_STRICT_PAIRS_OF

}  // namespace ostravine
