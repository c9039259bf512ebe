// The sweep's own steps run on the x87 under every setting and give each
// coordinate the same values whatever the setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "X87Fixture.h"
#include "platform/Fpu.h"
#include "validation/SweepSteps.h"

namespace ostravine {
namespace {

class X87Steps : public X87Fixture {};

template <class P>
struct Expectation;
template <>
struct Expectation<ExtendedPrecision> {
    static constexpr int Values = 98, Denormals = 1, StartExponent = -16445;
    static constexpr long double Last = 3.6452e4749L;
};
template <>
struct Expectation<DoublePrecision> {
    static constexpr int Values = 63, Denormals = 2, StartExponent = -1074;
    static constexpr long double Last = 4.9407e296L;
};
template <>
struct Expectation<SinglePrecision> {
    static constexpr int Values = 41, Denormals = 4, StartExponent = -149;
    static constexpr long double Last = 1.4013e35L;
};

template <class P>
class CoordinateSweep : public X87Steps {};
using Precisions = ::testing::Types<ExtendedPrecision, DoublePrecision, SinglePrecision>;
TYPED_TEST_SUITE(CoordinateSweep, Precisions);

TYPED_TEST(CoordinateSweep, TakesAsManyValuesUnderEverySetting) {
    using Element = typename TypeParam::Element;
    using E = Expectation<TypeParam>;
    for (const X87Setting setting : AllX87Settings) {
        ApplyX87Setting(setting);
        const std::vector<Element> values = SweepValues<TypeParam>();
        SCOPED_TRACE(::testing::Message() << "PC " << int(setting.precision) << " RC " << int(setting.rounding));
        ASSERT_EQ(values.size(), std::size_t(E::Values));
        EXPECT_EQ(values.front(), std::ldexp(Element(1), E::StartExponent));
        int denormals = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            denormals += std::fpclassify(values[i]) == FP_SUBNORMAL;
            if (i > 0) {
                EXPECT_GT(values[i], values[i - 1]);
            }
        }
        EXPECT_EQ(denormals, E::Denormals);
        EXPECT_NEAR(static_cast<double>(static_cast<long double>(values.back()) / E::Last), 1.0, 1e-4);
    }
}

// Each value is the previous one times Factor, rounded on the x87 under the
// settings in force: to 24 bits under "Single", and down under "rmDown".
TYPED_TEST(CoordinateSweep, MultipliesUnderTheSettingsInForce) {
    using Element = typename TypeParam::Element;
    using T = ValidationTraits<TypeParam>;
    for (const X87Setting setting : AllX87Settings) {
        ApplyX87Setting(setting);
        const std::vector<Element> values = SweepValues<TypeParam>();
        SCOPED_TRACE(::testing::Message() << "PC " << int(setting.precision) << " RC " << int(setting.rounding));
        for (std::size_t i = 1; i < values.size(); ++i) {
            volatile long double product =
                static_cast<long double>(values[i - 1]) * static_cast<long double>(T::Factor);
            volatile Element rounded = static_cast<Element>(product);
            ASSERT_EQ(values[i], rounded) << "value " << i;
        }
    }
    if constexpr (std::is_same_v<Element, long double>) {
        // The Extended product of a 64-bit significand is cut to 24 bits.
        ApplyX87Setting({3, 0});
        const long double full = SweepValues<TypeParam>()[60];
        ApplyX87Setting({0, 0});
        const long double single = SweepValues<TypeParam>()[60];
        EXPECT_NE(full, single);
        EXPECT_NEAR(static_cast<double>(single / full), 1.0, 1e-6);
    }
}

// The product is rounded by the x87 under its rounding control, and the
// result stored into the coordinate's own type; SSE would round to nearest.
TEST_F(X87Steps, StoresRoundUnderTheX87RoundingControl) {
    const long double justAboveOne = 1.0L + std::ldexp(1.0L, -60);
    double d = 0;
    float f = 0;
    SetRoundingControl(2);  // rmUp
    x87::Store(d, justAboveOne);
    x87::Store(f, justAboveOne);
    EXPECT_EQ(d, std::nextafter(1.0, 2.0));
    EXPECT_EQ(f, std::nextafter(1.0f, 2.0f));
    SetRoundingControl(0);
    x87::Store(d, justAboveOne);
    x87::Store(f, justAboveOne);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(f, 1.0f);
}

TEST_F(X87Steps, ArithmeticFollowsThePrecisionControl) {
    // 1 + 2^-30 is exact at 53 and 64 bits but rounds to 1 at 24 bits.
    const long double one = 1.0L;
    const long double tiny = std::ldexp(1.0L, -30);
    SetPrecisionControl(0);
    EXPECT_EQ(x87::Load(one) + x87::Load(tiny), 1.0L);
    SetPrecisionControl(2);
    EXPECT_EQ(x87::Load(one) + x87::Load(tiny), 1.0L + tiny);
}

template <class P>
class Tolerance : public X87Steps {};
TYPED_TEST_SUITE(Tolerance, Precisions);

TYPED_TEST(Tolerance, AnEqualDifferencePassesALargerOneAndNaNFail) {
    using Element = typename TypeParam::Element;
    const Element tolerance = ValidationTraits<TypeParam>::Tolerance;
    const Element zero = 0;
    const Element above = std::nextafter(tolerance, Element(1));
    EXPECT_TRUE(WithinTolerance<TypeParam>(zero, zero));
    EXPECT_TRUE(WithinTolerance<TypeParam>(zero, tolerance));
    EXPECT_TRUE(WithinTolerance<TypeParam>(tolerance, zero));
    EXPECT_FALSE(WithinTolerance<TypeParam>(zero, above));
    EXPECT_FALSE(WithinTolerance<TypeParam>(-above, zero));
    // With the invalid exception masked: unmasked, the NaN would fault,
    // which fails the candidate as well.
    LoadControlWord(ReadControlWord() | 0x0001);
    EXPECT_FALSE(WithinTolerance<TypeParam>(zero, std::numeric_limits<Element>::quiet_NaN()));
}

TYPED_TEST(Tolerance, TheSameBitsAgreeAndOtherBitsAreMeasured) {
    using Element = typename TypeParam::Element;
    const Element tolerance = ValidationTraits<TypeParam>::Tolerance;
    const Element nan = std::numeric_limits<Element>::quiet_NaN();
    struct Case {
        Element reference, candidate;
        bool agrees;
    };
    const Case cases[] = {
        // clang-format off
        {Element(3), Element(3), true},
        {Element(0), -Element(0), true},           // other bits, difference 0
        {Element(1e30), Element(1e30) * (Element(1) + std::numeric_limits<Element>::epsilon()), false},
        {Element(0), tolerance, true},
        {Element(0), std::nextafter(tolerance, Element(1)), false},
        {nan, nan, true},                          // reproduces the reference exactly
        {Element(1), nan, false},
        // clang-format on
    };
    LoadControlWord(ReadControlWord() | 0x0001);
    for (const Case& c : cases) {
        // Padding after an Extended value's ten bytes is not part of it.
        Element reference, candidate;
        std::memset(&reference, 0x11, sizeof reference);
        std::memset(&candidate, 0x22, sizeof candidate);
        std::memcpy(&reference, &c.reference, ValueBytes<Element>);
        std::memcpy(&candidate, &c.candidate, ValueBytes<Element>);
        EXPECT_EQ(Agrees<TypeParam>(reference, candidate), c.agrees)
            << static_cast<long double>(c.reference) << " vs " << static_cast<long double>(c.candidate);
    }
}

}  // namespace
}  // namespace ostravine
