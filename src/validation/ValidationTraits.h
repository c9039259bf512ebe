// What the validation tests need to know about each precision: the sweep
// constants and the fixed cases, each value held in the precision's own type.
#pragma once

#include <array>
#include <limits>

#include "kernels/Precision.h"

namespace ostravine {

// One subtraction with an exactly known result: X - Y = Expected.
template <class Record>
struct FixedCase {
    Record X, Y, Expected;
};

template <class P>
struct ValidationTraits;

template <>
struct ValidationTraits<ExtendedPrecision> {
    using Element = long double;
    // 2^-16445: significand 1, biased exponent 0.
    static constexpr Element Start = std::numeric_limits<Element>::denorm_min();
    static constexpr Element Factor = 1e100L;
    static constexpr Element Limit = 1.1e4932L;
    static constexpr Element Tolerance = 1e-19L;
    static constexpr std::array<FixedCase<TComplexExtended>, 2> FixedCases{{
        {{1, 1}, {1, 1}, {0, 0}},
        {{0, 1}, {2, 3}, {-2, -2}},
    }};
    static constexpr bool ControlWordTestAtOddAddresses = false;
    // Whether the strict test adds the pairs on which rounding to 64 bits
    // and then to the type differs from rounding once (see StrictPairs).
    static constexpr bool WithDoubleRoundingPairs = false;
    // How many of the twelve settings each check of a binade in the strict
    // test runs under: all of them, or one, the next setting for the next
    // check, so that each binade still sees all twelve. Extended has 32,829
    // binades, 33 ns calls of 80-bit loads and stores, and all twelve would
    // cost each of its validations over half a second more.
    static constexpr int BinadeSettings = 1;
};

template <>
struct ValidationTraits<DoublePrecision> {
    using Element = double;
    static constexpr Element Start = std::numeric_limits<Element>::denorm_min();  // 2^-1074
    static constexpr Element Factor = 1e10;
    static constexpr Element Limit = 1.7e308;
    static constexpr Element Tolerance = 1e-15;
    static constexpr std::array<FixedCase<TComplexDouble>, 3> FixedCases{{
        {{1, 2}, {3, 4}, {-2, -2}},
        {{1, 1}, {1, 1}, {0, 0}},
        {{0, 1}, {2, 3}, {-2, -2}},
    }};
    static constexpr bool ControlWordTestAtOddAddresses = false;
    static constexpr bool WithDoubleRoundingPairs = true;
    static constexpr int BinadeSettings = 12;
};

template <>
struct ValidationTraits<SinglePrecision> {
    using Element = float;
    static constexpr Element Start = std::numeric_limits<Element>::denorm_min();  // 2^-149
    static constexpr Element Factor = 100.0f;
    static constexpr Element Limit = 3.4e38f;
    static constexpr Element Tolerance = 1e-7f;
    static constexpr std::array<FixedCase<TComplexSingle>, 2> FixedCases{{
        {{1, 1}, {1, 1}, {0, 0}},
        {{0, 1}, {2, 3}, {-2, -2}},
    }};
    static constexpr bool ControlWordTestAtOddAddresses = true;
    static constexpr bool WithDoubleRoundingPairs = false;
    static constexpr int BinadeSettings = 12;
};

}  // namespace ostravine
