// Every candidate gives the bits of the reference under all twelve x87
// settings, leaves the x87 unit and MXCSR clean, and accepts any address.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "X87Fixture.h"
#include "TestKernels.h"
#include "kernels/Precision.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// Calls a candidate under the fault guard: a fault becomes a failure that
// names the candidate, and the test goes on with the others.
template <class Function, class Record>
bool CallGuarded(const char* name, Function routine, const Record& x, const Record& y, Record& z) {
    try {
        RunGuarded([&] { routine(x, y, z); });
        return true;
    } catch (const HardwareFault& fault) {
        ADD_FAILURE() << name << " faulted: " << fault.what();
        return false;
    }
}

template <class Element>
struct Inputs {
    Element xRe, xIm, yRe, yIm;
    // The true maximum rounds up to overflow under a shorter precision
    // control, which the start-up word reports as a fault: such inputs are
    // run at 64-bit precision only.
    bool fullPrecisionOnly = false;
};

// Inputs shared by all precisions, as long double, narrowed exactly or
// nearly to each element type.
template <class Element>
std::vector<Inputs<Element>> InputTable() {
    using L = std::numeric_limits<Element>;
    const Element denormMin = L::denorm_min();
    const Element max = L::max();
    // The largest value with a 24-bit significand: exact under every precision control.
    const Element top = std::ldexp(Element(1) - std::ldexp(Element(1), -24), L::max_exponent);
    const Element min = L::min();
    const Element inf = L::infinity();
    const Element eps = L::epsilon();  // 2^(1-digits)
    const Element half = Element(0.5);
    return {
        {Element(1), Element(2), Element(3), Element(4)},
        {Element(0), Element(1), Element(2), Element(3)},
        {Element(0), -Element(0), Element(0), Element(0)},  // signed zeros
        {-Element(0), -Element(0), Element(0), -Element(0)},
        {Element(1), Element(1), Element(1), Element(1)},  // exact zero, sign by rounding
        {denormMin, -denormMin, Element(0), denormMin},    // smallest denormal
        {min, denormMin, denormMin, min},                  // normal/denormal boundary
        {top, -top, Element(1), -Element(1)},              // ends of the range
        {top, top, top, Element(0)},
        {-top, min, -top, -min},
        {max, -max, Element(1), -Element(1), true},
        {max, max, max, Element(0), true},
        {Element(1), Element(1), -eps * half * half, -eps * half},  // rounding at the type's own width
        {Element(1), Element(1), -std::ldexp(Element(1), -24), -std::ldexp(Element(3), -25)},  // at 24 bits
        {Element(1), Element(1), -std::ldexp(Element(1), -53), -std::ldexp(Element(3), -54)},  // at 53 bits
        {Element(1), Element(1), -std::ldexp(Element(1), -64), -std::ldexp(Element(3), -65)},  // at 64 bits
        {Element(1) / Element(3), Element(2) / Element(3), Element(1) / Element(7), -Element(1) / Element(9)},
        {inf, -inf, Element(1), Element(1)},  // infinities raise nothing
        {L::quiet_NaN(), Element(1), Element(1), L::quiet_NaN()},
    };
}

template <class Record>
bool SameBits(const Record& a, const Record& b) {
    // Extended records hold padding after each 10-byte value.
    using Element = decltype(a.Re);
    constexpr std::size_t valueBytes = std::is_same_v<Element, long double> ? 10 : sizeof(Element);
    return std::memcmp(&a.Re, &b.Re, valueBytes) == 0 && std::memcmp(&a.Im, &b.Im, valueBytes) == 0;
}

// What a correct kernel computes: one x87 subtraction under the current
// control word, then one rounding to the element type on the store.
template <class Record>
Record Expected(const Record& x, const Record& y) {
    using Element = decltype(x.Re);
    volatile long double xRe = x.Re, yRe = y.Re, xIm = x.Im, yIm = y.Im;
    volatile Element re = static_cast<Element>(xRe - yRe);
    volatile Element im = static_cast<Element>(xIm - yIm);
    Record z;
    std::memset(&z, 0, sizeof z);
    z.Re = re;
    z.Im = im;
    return z;
}

template <class P>
class KernelTest : public X87Fixture {
protected:
    static typename P::Record Make(const Inputs<typename P::Element>& in, bool first) {
        typename P::Record r;
        std::memset(&r, 0, sizeof r);
        r.Re = first ? in.xRe : in.yRe;
        r.Im = first ? in.xIm : in.yIm;
        return r;
    }
};

using KernelPrecisions = ::testing::Types<ExtendedPrecision, DoublePrecision, SinglePrecision>;
TYPED_TEST_SUITE(KernelTest, KernelPrecisions);

TYPED_TEST(KernelTest, EveryCandidateMatchesTheReferenceBitForBitUnderEverySetting) {
    using Record = typename TypeParam::Record;
    for (const X87Setting setting : AllX87Settings) {
        ApplyX87Setting(setting);
        for (const auto& in : InputTable<typename TypeParam::Element>()) {
            if (in.fullPrecisionOnly && setting.precision != 3) continue;
            const Record x = TestFixture::Make(in, true), y = TestFixture::Make(in, false);
            Record reference{};
            std::memset(&reference, 0, sizeof reference);
            CallGuarded("the reference", TypeParam::ReferenceCandidate, x, y, reference);
            const Record expected = Expected(x, y);
            ASSERT_TRUE(SameBits(reference, expected))
                << "reference, PC " << int(setting.precision) << " RC " << int(setting.rounding);
            for (const auto& candidate : TypeParam::Candidates) {
                Record z;
                std::memset(&z, 0xA5, sizeof z);
                CallGuarded(candidate.ItemText, candidate.Routine, x, y, z);
                EXPECT_TRUE(SameBits(z, reference))
                    << candidate.ItemText << ", PC " << int(setting.precision) << " RC " << int(setting.rounding)
                    << ", X.Re " << double(x.Re) << " Y.Re " << double(y.Re);
            }
        }
    }
}

TYPED_TEST(KernelTest, LeavesRegistersEmptyAndControlStateUnchanged) {
    using Record = typename TypeParam::Record;
    const Record x{1, 2}, y{3, 4};
    for (const X87Setting setting : AllX87Settings) {
        ApplyX87Setting(setting);
        for (const auto& candidate : TypeParam::Candidates) {
            Record z{};
            const std::uint16_t controlBefore = ReadControlWord();
            const std::uint32_t mxcsrBefore = GetMXCSR();
            CallGuarded(candidate.ItemText, candidate.Routine, x, y, z);
            EXPECT_EQ(ReadTagWord(), 0xFFFF) << candidate.ItemText;
            EXPECT_EQ(ReadControlWord(), controlBefore) << candidate.ItemText;
            EXPECT_EQ(GetMXCSR(), mxcsrBefore) << candidate.ItemText;
        }
    }
    // x87 code after the candidates still computes normally.
    volatile long double a = 5, b = 3;
    EXPECT_EQ(a - b, 2.0L);
}

TYPED_TEST(KernelTest, RecordsAtOddAddressesGiveTheSameResults) {
    using Record = typename TypeParam::Record;
    alignas(64) unsigned char buffer[3 * sizeof(Record) + 8];
    for (const auto& in : InputTable<typename TypeParam::Element>()) {
        const Record x = TestFixture::Make(in, true), y = TestFixture::Make(in, false);
        Record aligned{};
        CallGuarded("the reference", TypeParam::ReferenceCandidate, x, y, aligned);
        for (const auto& candidate : TypeParam::Candidates) {
            unsigned char* const px = buffer + 1;
            unsigned char* const py = px + sizeof(Record);
            unsigned char* const pz = py + sizeof(Record);
            std::memcpy(px, &x, sizeof x);
            std::memcpy(py, &y, sizeof y);
            std::memset(pz, 0, sizeof(Record));
            // By address: no reference to a record at an odd address is formed.
            using ByAddress = void(KERNEL_CC*)(const void*, const void*, void*);
            const auto routine = reinterpret_cast<ByAddress>(reinterpret_cast<void (*)()>(candidate.Routine));
            const auto byAddress = [routine](const unsigned char& atX, const unsigned char& atY, unsigned char& atZ) {
                routine(&atX, &atY, &atZ);
            };
            CallGuarded(candidate.ItemText, byAddress, *px, *py, *pz);
            Record z;
            std::memcpy(&z, pz, sizeof z);
            EXPECT_TRUE(SameBits(z, aligned)) << candidate.ItemText;
        }
    }
}

TYPED_TEST(KernelTest, ZMayBeTheSameRecordAsXOrY) {
    using Record = typename TypeParam::Record;
    const Record x{7, 5}, y{2, 9};
    Record expected{};
    CallGuarded("the reference", TypeParam::ReferenceCandidate, x, y, expected);
    for (const auto& candidate : TypeParam::Candidates) {
        Record a = x, b = y;
        CallGuarded(candidate.ItemText, candidate.Routine, a, b, a);
        EXPECT_TRUE(SameBits(a, expected)) << candidate.ItemText << " Z = X";
        a = x;
        CallGuarded(candidate.ItemText, candidate.Routine, a, b, b);
        EXPECT_TRUE(SameBits(b, expected)) << candidate.ItemText << " Z = Y";
    }
}

// Hand-computed results that do not lean on the compiled oracle.
TEST(KernelFixedResults, RoundingFollowsTheControlWord) {
    InitialiseFpuAtStartup();
    const TComplexDouble x{1.0, 1.0}, y{-std::ldexp(1.0, -53), -std::ldexp(1.0, -30)};
    struct Case {
        std::uint8_t precision, rounding;
        double re, im;
    } const cases[] = {
        // clang-format off
        {3, 0, 1.0, 1.0 + std::ldexp(1.0, -30)},                      // tie to even at 53 bits
        {3, 2, 1.0 + std::ldexp(1.0, -52), 1.0 + std::ldexp(1.0, -30)},  // up
        {0, 0, 1.0, 1.0},                                              // 24-bit significand
        {0, 2, 1.0 + std::ldexp(1.0, -23), 1.0 + std::ldexp(1.0, -23)},
        // clang-format on
    };
    for (const Case& c : cases) {
        SetPrecisionControl(c.precision);
        SetRoundingControl(c.rounding);
        for (const auto& candidate : DoubleCandidates) {
            TComplexDouble z{};
            CallGuarded(candidate.ItemText, candidate.Routine, x, y, z);
            EXPECT_EQ(z.Re, c.re) << candidate.ItemText << " PC " << int(c.precision) << " RC " << int(c.rounding);
            EXPECT_EQ(z.Im, c.im) << candidate.ItemText;
        }
    }
    InitialiseFpuAtStartup();
}

TEST(KernelFixedResults, RoundingDownGivesNegativeZeroForEqualOperands) {
    InitialiseFpuAtStartup();
    SetRoundingControl(1);
    for (const auto& candidate : SingleCandidates) {
        TComplexSingle z{1, 1};
        CallGuarded(candidate.ItemText, candidate.Routine, TComplexSingle{1, 1}, TComplexSingle{1, 1}, z);
        EXPECT_TRUE(std::signbit(z.Re) && z.Re == 0) << candidate.ItemText;
    }
    InitialiseFpuAtStartup();
}

TEST(KernelFixedResults, ExtendedRangeEndsPassThroughUnchanged) {
    InitialiseFpuAtStartup();
    TComplexExtended x{};
    std::memset(&x, 0, sizeof x);
    x.Re = std::numeric_limits<long double>::denorm_min();  // 2^-16445
    x.Im = 1.1e4932L;
    TComplexExtended y{};
    std::memset(&y, 0, sizeof y);
    for (const auto& candidate : ExtendedCandidates) {
        TComplexExtended z;
        std::memset(&z, 0, sizeof z);
        CallGuarded(candidate.ItemText, candidate.Routine, x, y, z);
        EXPECT_EQ(std::memcmp(&z.Re, &x.Re, 10), 0) << candidate.ItemText;
        EXPECT_EQ(std::memcmp(&z.Im, &x.Im, 10), 0) << candidate.ItemText;
    }
}

// One faulting candidate among correct ones: its failure names it, and the
// candidates after it are still checked.
TEST(KernelGuard, AFaultingCandidateIsNamedAndTheRestStillRun) {
    InitialiseFpuAtStartup();
    const CandidateEntry<TDoubleFunction> candidates[] = {
        // clang-format off
        {"TestNullWrite", &TestNullWrite_Double},
        {"TestZeroDivide", &TestZeroDivide_Double},
        {"RegtSubQMVIA32_2", &RegtSubQMVIA32_2_Double},
        // clang-format on
    };
    std::vector<std::string> results;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        for (const auto& candidate : candidates) {
            TComplexDouble z{};
            const bool called =
                CallGuarded(candidate.ItemText, candidate.Routine, TComplexDouble{5, 7}, TComplexDouble{2, 3}, z);
            results.push_back(std::string(candidate.ItemText) + (called ? " ran" : " faulted"));
            if (called) {
                EXPECT_EQ(z.Re, 3.0);
            }
        }
    }
    ASSERT_EQ(failures.size(), 2);
    EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find("TestNullWrite faulted: Access violation"),
              std::string::npos);
    EXPECT_NE(std::string(failures.GetTestPartResult(1).message()).find("TestZeroDivide faulted: Floating-point"),
              std::string::npos);
    EXPECT_EQ(results,
              (std::vector<std::string>{"TestNullWrite faulted", "TestZeroDivide faulted", "RegtSubQMVIA32_2 ran"}));
    EXPECT_EQ(ReadTagWord(), 0xFFFF);
}

}  // namespace
}  // namespace ostravine
