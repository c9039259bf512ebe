// The strict test's values, built from the type's own limits and bit patterns.
#include "validation/StrictCases.h"
#include "validation/ValidationTraits.h"

#include "platform/Fpu.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ostravine {

namespace {

template <class Element>
Element QuietNaN(bool negative, std::uint64_t payload);

template <>
float QuietNaN<float>(bool negative, std::uint64_t payload) {
    const std::uint32_t bits = (negative ? 0x80000000u : 0u) | 0x7FC00000u | (payload & 0x3FFFFFu);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <>
double QuietNaN<double>(bool negative, std::uint64_t payload) {
    const std::uint64_t bits =
        (negative ? 0x8000000000000000ull : 0ull) | 0x7FF8000000000000ull | (payload & 0x7FFFFFFFFFFFFull);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

template <>
long double QuietNaN<long double>(bool negative, std::uint64_t payload) {
    // Integer bit and quiet bit set, exponent all ones.
    const std::uint64_t significand = 0xC000000000000000ull | (payload & 0x3FFFFFFFFFFFFFFFull);
    const std::uint16_t signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 0x7FFF);
    long double value;
    std::memset(&value, 0, sizeof value);
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent, 2);
    return value;
}

template <class Element>
Element Up(Element value, int steps) {
    for (int i = 0; i < steps; ++i) value = std::nextafter(value, std::numeric_limits<Element>::infinity());
    return value;
}

template <class Element>
std::vector<Element> SpecialValues() {
    using L = std::numeric_limits<Element>;
    const Element one = 1;
    return {
        Element(0),
        -Element(0),
        L::denorm_min(),
        -L::denorm_min(),
        L::min() - L::denorm_min(),  // the largest denormal
        -(L::min() - L::denorm_min()),
        L::min(),
        -L::min(),
        one,
        -one,
        std::nextafter(one, Element(0)),
        Up(one, 1),
        -Up(one, 1),
        Up(one, 3),
        Element(2),
        Element(0.5),
        Element(3),
        one / Element(3),
        std::ldexp(Element(1.75), L::digits + 2),  // 1 is less than half its ulp
        std::ldexp(Element(1.25), L::min_exponent + 2),
        std::ldexp(Element(1.5), L::max_exponent - 3),
        L::max(),
        -L::max(),
        std::nextafter(L::max(), Element(0)),
        L::infinity(),
        -L::infinity(),
        QuietNaN<Element>(false, 0x12345),
        QuietNaN<Element>(true, 0xABCDEF01),
    };
}

// The 80-bit encodings that no arithmetic produces: the reference's result,
// or the invalid operation it raises on them, is the one to match.
long double ExtendedOfBits(bool negative, std::uint16_t exponent, std::uint64_t significand) {
    long double value;
    std::memset(&value, 0, sizeof value);
    const std::uint16_t signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | exponent);
    std::memcpy(&value, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signAndExponent, 2);
    return value;
}

template <class Element>
std::vector<Element> UnusualEncodings() {
    return {};
}

template <>
std::vector<long double> UnusualEncodings<long double>() {
    return {
        ExtendedOfBits(false, 0, 0x8000000000000001ull),       // pseudo-denormal
        ExtendedOfBits(true, 0, 0xC000000000000000ull),        // pseudo-denormal
        ExtendedOfBits(false, 0x3FFF, 0x4000000000000000ull),  // unnormal
        ExtendedOfBits(true, 0x0001, 0x0000000000000001ull),   // unnormal, tiny
        ExtendedOfBits(false, 0x7FFF, 0),                      // pseudo-infinity
        ExtendedOfBits(false, 0x7FFF, 0x4000000000000001ull),  // pseudo-NaN
    };
}

// Pairs whose differences are tiny normals and denormals: every exponent
// from the bottom of the denormals to a little above the smallest normal,
// then a sparser ladder through the rest of the range, both signs, with
// significands that leave every bit of the result to be got right.
template <class Element>
std::vector<StrictPair<Element>> TinyPairs() {
    using L = std::numeric_limits<Element>;
    std::vector<StrictPair<Element>> pairs;
    const auto add = [&pairs](int exponent) {
        const Element first = std::ldexp(Element(1.75) + std::ldexp(Element(1), -L::digits + 1), exponent);
        const Element second = std::ldexp(Element(1.25), exponent);
        pairs.push_back({first, second});
        pairs.push_back({-second, -first});
        // A difference one step below the smallest normal, or at it.
        pairs.push_back({std::ldexp(Element(1), exponent + 1), std::ldexp(Element(1.5), exponent)});
    };
    for (int e = L::min_exponent - L::digits - 1; e <= L::min_exponent + 40; ++e) add(e);
    for (int e = L::min_exponent + 41; e < L::max_exponent - 2; e += 97) add(e);
    return pairs;
}

}  // namespace

std::vector<StrictPair<double>> DoubleRoundingPairs() {
    static constexpr std::uint64_t Found[][2] = {
        {0x412AAFB0ED8B9067ull, 0xBDCFFC4D2B6608E0ull}, {0x3FE7D23EF977830Dull, 0x3D26D8002BAD26EEull},
        {0x40FD131BCDF6C0C7ull, 0x3ED795EE003C1767ull}, {0x3F41FDED05524980ull, 0xBD60333220030BBFull},
        {0x3F494B102415CC75ull, 0xBD6367B61FFE58DFull}, {0x40998609A7FA0978ull, 0x3E53A357FFC79489ull},
    };
    std::vector<StrictPair<double>> pairs;
    for (const auto& bits : Found) {
        StrictPair<double> pair;
        std::memcpy(&pair.First, &bits[0], sizeof(double));
        std::memcpy(&pair.Second, &bits[1], sizeof(double));
        pairs.push_back(pair);
        pairs.push_back({-pair.First, -pair.Second});
    }
    return pairs;
}

template <class P>
std::vector<StrictPair<typename P::Element>> StrictPairs() {
    using Element = typename P::Element;
    // The few values computed here (1/3, min - denorm_min) must not depend
    // on the settings the test runs under.
    const ControlWordScope fullPrecision(AllMaskedControlWord);
    std::vector<Element> values = SpecialValues<Element>();
    for (const Element& unusual : UnusualEncodings<Element>()) values.push_back(unusual);
    std::vector<StrictPair<Element>> pairs;
    pairs.reserve(values.size() * values.size() + 12);
    for (const Element& first : values) {
        for (const Element& second : values) {
            pairs.push_back({first, second});
        }
    }
    for (const StrictPair<Element>& pair : TinyPairs<Element>()) pairs.push_back(pair);
    if constexpr (ValidationTraits<P>::WithDoubleRoundingPairs) {
        for (const StrictPair<Element>& pair : DoubleRoundingPairs()) pairs.push_back(pair);
    }
    return pairs;
}

#define OSTRAVINE_STRICT_PAIRS_OF(P) template std::vector<StrictPair<P::Element>> StrictPairs<P>();
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_STRICT_PAIRS_OF)
#undef OSTRAVINE_STRICT_PAIRS_OF

}  // namespace ostravine
