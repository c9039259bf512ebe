// The strict test's values, built from the type's own limits and bit patterns.
#include "validation/StrictCases.h"
#include "validation/ValidationTraits.h"

#include "platform/Fpu.h"

#include <algorithm>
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

// A signalling NaN is written into place as bytes and never handled as a
// value: the 32-bit build copies a float or double through an x87 load and
// store, and the load quiets it (raising the invalid operation).
void PutSignallingNaN(float* target, bool negative, std::uint64_t payload) {
    const std::uint32_t bits = (negative ? 0x80000000u : 0u) | 0x7F800000u | (payload & 0x3FFFFFu);
    std::memcpy(target, &bits, sizeof bits);
}

void PutSignallingNaN(double* target, bool negative, std::uint64_t payload) {
    const std::uint64_t bits =
        (negative ? 0x8000000000000000ull : 0ull) | 0x7FF0000000000000ull | (payload & 0x7FFFFFFFFFFFFull);
    std::memcpy(target, &bits, sizeof bits);
}

void PutSignallingNaN(long double* target, bool negative, std::uint64_t payload) {
    // Integer bit set, quiet bit clear, exponent all ones.
    const std::uint64_t significand = 0x8000000000000000ull | (payload & 0x3FFFFFFFFFFFFFFFull);
    const std::uint16_t signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | 0x7FFF);
    std::memset(target, 0, sizeof *target);
    std::memcpy(target, &significand, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(target) + 8, &signAndExponent, 2);
}

// The signalling NaNs, beside the quiet ones of SpecialValues (payloads
// 0x12345 and, negative, 0xABCDEF01 as far as the type holds it). When both
// operands are NaNs the x87 keeps one of them by rules that look at the
// significands and at which operand came from memory, so the payloads lie
// below, at and just above the quiet ones' and at the very top, in both signs.
template <class Element>
void AddSignallingNaNs(std::vector<Element>& values) {
    static constexpr struct {
        bool negative;
        std::uint64_t payload;
    } NaNs[] = {{false, 1}, {true, 0x12345}, {false, 0x12346}, {true, ~0ull}};
    const std::size_t first = values.size();
    values.resize(first + std::size(NaNs));
    for (std::size_t i = 0; i < std::size(NaNs); ++i) {
        PutSignallingNaN(&values[first + i], NaNs[i].negative, NaNs[i].payload);
    }
}

// A pair of the values, copied as bytes (see PutSignallingNaN).
template <class Element>
StrictPair<Element> PairOf(const Element& first, const Element& second) {
    StrictPair<Element> pair;
    std::memcpy(&pair.First, &first, sizeof(Element));
    std::memcpy(&pair.Second, &second, sizeof(Element));
    return pair;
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

// The fields of a value given by its biased exponent and its significand
// with the integer bit (1 << Fraction for a normal value, clear for a
// denormal); float and double drop that bit.
template <class Element>
struct Fields;

template <>
struct Fields<float> {
    static constexpr int Fraction = 23, Bias = 127;
    static void Put(float* target, bool negative, int biased, std::uint64_t significand) {
        const std::uint32_t bits = (negative ? 0x80000000u : 0u) | (static_cast<std::uint32_t>(biased) << 23) |
                                   (static_cast<std::uint32_t>(significand) & 0x7FFFFFu);
        std::memcpy(target, &bits, sizeof bits);
    }
};

template <>
struct Fields<double> {
    static constexpr int Fraction = 52, Bias = 1023;
    static void Put(double* target, bool negative, int biased, std::uint64_t significand) {
        const std::uint64_t bits = (negative ? 0x8000000000000000ull : 0ull) |
                                   (static_cast<std::uint64_t>(biased) << 52) | (significand & 0xFFFFFFFFFFFFFull);
        std::memcpy(target, &bits, sizeof bits);
    }
};

template <>
struct Fields<long double> {
    static constexpr int Fraction = 63, Bias = 16383;
    static void Put(long double* target, bool negative, int biased, std::uint64_t significand) {
        const std::uint16_t signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000 : 0) | biased);
        std::memset(target, 0, sizeof *target);
        std::memcpy(target, &significand, 8);
        std::memcpy(reinterpret_cast<unsigned char*>(target) + 8, &signAndExponent, 2);
    }
};

// The significands a value of a binade takes, from its bottom to its top.
enum Significand { One, OneUp, Middle, Pattern, TwoDown2, TwoDown1, SignificandCount };

// A value of a binade (clamped into the type's binades) with the
// significand named: the binade holds as many fraction bits as the type
// does, or for a denormal binade as many as lie above the smallest denormal.
struct InBinade {
    int binade;
    Significand which;
    bool negative = false;

    // Written into place, its sign turned or not, with no x87 load or store
    // between (the 32-bit build returns a value through the x87; an 80-bit
    // store costs tens of cycles).
    template <class Element>
    void Put(Element* target, bool turned) const {
        using F = Fields<Element>;
        const int e = std::clamp(binade, LowestBinade<Element>, HighestBinade<Element>);
        const int bits = std::min(F::Fraction, e - LowestBinade<Element>);
        const std::uint64_t one = 1ull << bits;
        const std::uint64_t last = one + (one - 1);  // 2 - ulp; at most 2^64 - 1, no wrap
        std::uint64_t m = one;
        switch (which) {
            case One: m = one; break;
            case OneUp: m = one + 1; break;
            case Middle: m = one + (one >> 1); break;
            case Pattern: m = one + (0x5555555555555555ull & (one - 1)); break;
            case TwoDown2: m = last - 1; break;
            case TwoDown1: m = last; break;
            case SignificandCount: break;
        }
        if (m < one || m > last) m = one;  // a binade too narrow for it
        F::Put(target, negative != turned, bits < F::Fraction ? 0 : e + F::Bias, m);
    }
};

}  // namespace

template <class P>
void AppendBinadePairs(int e, std::vector<StrictPair<typename P::Element>>& pairs) {
    using Element = typename P::Element;
    constexpr int width = Fields<Element>::Fraction;  // binades from 1 to one ulp
    constexpr int top = HighestBinade<Element>;
    const auto add = [&pairs](const InBinade& first, const InBinade& second) {
        for (const bool turned : {false, true}) {
            pairs.emplace_back();
            first.Put(&pairs.back().First, turned);
            second.Put(&pairs.back().Second, turned);
        }
    };
    // Half an ulp of the binade's values and up: e - width - 1, whose
    // significands run from half an ulp to just below one.
    const int belowUlp = e - width - 1;
    for (int i = 0; i < SignificandCount; ++i) {
        const Significand s = static_cast<Significand>(i);
        const Significand mirrored = static_cast<Significand>(SignificandCount - 1 - i);
        add({e, s}, {belowUlp, s, true});
        add({e, s}, {belowUlp, mirrored});
    }
    if (e < top) {
        add({e + 1, Middle}, {e + 1, One});    // 2^e
        add({e + 1, TwoDown1}, {e + 1, One});  // the binade's largest
        add({e + 1, One}, {e - width, Pattern});
    } else {
        // Past the largest finite value: overflow.
        add({e, TwoDown1}, {e, TwoDown1, true});
        add({e, Middle}, {e, One, true});
        add({e, TwoDown1}, {e - 1, Middle, true});
    }
    // One ulp of the binade width up is 2^e: cancellation.
    if (e + width <= top) add({e + width, OneUp}, {e + width, One});
}

template <class P>
std::vector<StrictPair<typename P::Element>> BinadePairs(int binade) {
    std::vector<StrictPair<typename P::Element>> pairs;
    AppendBinadePairs<P>(binade, pairs);
    return pairs;
}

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
            pairs.push_back(PairOf(first, second));
        }
    }
    for (const StrictPair<Element>& pair : TinyPairs<Element>()) pairs.push_back(pair);
    if constexpr (ValidationTraits<P>::WithDoubleRoundingPairs) {
        for (const StrictPair<Element>& pair : DoubleRoundingPairs()) pairs.push_back(pair);
    }
    return pairs;
}

template <class P>
std::vector<StrictPair<typename P::Element>> SignallingNaNPairs() {
    using Element = typename P::Element;
    const ControlWordScope fullPrecision(AllMaskedControlWord);
    std::vector<Element> values = SpecialValues<Element>();
    for (const Element& unusual : UnusualEncodings<Element>()) values.push_back(unusual);
    const std::size_t signalling = values.size();
    AddSignallingNaNs(values);
    std::vector<StrictPair<Element>> pairs;
    for (std::size_t a = 0; a < values.size(); ++a) {
        for (std::size_t b = 0; b < values.size(); ++b) {
            if (a >= signalling || b >= signalling) pairs.push_back(PairOf(values[a], values[b]));
        }
    }
    return pairs;
}

#define OSTRAVINE_STRICT_PAIRS_OF(P)                                               \
    template std::vector<StrictPair<P::Element>> SignallingNaNPairs<P>();          \
    template std::vector<StrictPair<P::Element>> BinadePairs<P>(int);              \
    template void AppendBinadePairs<P>(int, std::vector<StrictPair<P::Element>>&); \
    template std::vector<StrictPair<P::Element>> StrictPairs<P>();
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_STRICT_PAIRS_OF)
#undef OSTRAVINE_STRICT_PAIRS_OF

}  // namespace ostravine
