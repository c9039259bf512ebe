// The x87 control-word routines, by fields: bit 6 is reserved and reads back as 1.
#include <gtest/gtest.h>

#include "X87Fixture.h"
#include "TestKernels.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

constexpr std::uint16_t ReservedBit = 0x0040;

std::uint16_t Fields(std::uint16_t word) { return word & ~ReservedBit; }

class FpuTest : public X87Fixture {};

TEST_F(FpuTest, StartupLoadsTheStartupWord) {
    EXPECT_EQ(Fields(ReadControlWord()), 0x1332);
    EXPECT_EQ(Fields(DefaultControlWord), 0x1332);
    EXPECT_EQ(ReadTagWord(), 0xFFFF);
}

// One value pushed behind the compiler's back, so the tag word has something to show.
void PushOne() { asm volatile("fld1" ::: "memory"); }

TEST_F(FpuTest, TagWordShowsAnOccupiedRegister) {
    PushOne();
    EXPECT_EQ(ReadTagWord(), 0x3FFF);  // physical register 7 valid, the rest empty
    ReinitialiseFpu();
    EXPECT_EQ(ReadTagWord(), 0xFFFF);
}

TEST_F(FpuTest, StartupAndRecoveryReinitialiseADirtyUnit) {
    for (void (*reinitialise)() : {&InitialiseFpuAtStartup, &ReinitialiseFpu}) {
        LoadControlWord(0x037F);  // everything masked, so the flags only collect
        PushOne();
        volatile long double one = 1, three = 3;
        volatile long double third = one / three;
        (void)third;
        ASSERT_NE(ReadStatusWord() & 0x3F, 0);
        reinitialise();
        EXPECT_EQ(ReadTagWord(), 0xFFFF);
        EXPECT_EQ(ReadStatusWord() & 0x3FFF, 0);  // flags and stack top cleared
        EXPECT_EQ(Fields(ReadControlWord()), 0x1332);
    }
}

TEST_F(FpuTest, SettersClearAPendingUnmaskedExceptionBeforeLoading) {
    // Loading a word with the exception unmasked while it is pending would
    // raise it at once; the setters clear it first.
    TComplexDouble z{};
    TestPendingZeroDivide_Double(TComplexDouble{1, 1}, TComplexDouble{1, 1}, z);  // 1 / 0, left pending
    ASSERT_NE(ReadStatusWord() & 0x04, 0);
    SetPrecisionControl(2);
    EXPECT_EQ(ReadStatusWord() & 0x3F, 0);
    EXPECT_EQ(Fields(ReadControlWord()), 0x1232);
}

TEST_F(FpuTest, SettingsGiveTheWordsOfEachItemAndKeepTheOtherField) {
    struct Step {
        bool precision;
        std::uint8_t value;
        std::uint16_t word;
    } const steps[] = {
        // clang-format off
        {true, 0, 0x1032}, {true, 2, 0x1232}, {true, 3, 0x1332},  // Single, Double, Extended
        {false, 1, 0x1732}, {false, 2, 0x1B32}, {false, 3, 0x1F32}, {false, 0, 0x1332},
        {true, 0, 0x1032}, {false, 3, 0x1C32}, {true, 2, 0x1E32},  // fields are independent
        // clang-format on
    };
    for (const Step& step : steps) {
        step.precision ? SetPrecisionControl(step.value) : SetRoundingControl(step.value);
        EXPECT_EQ(Fields(ReadControlWord()), step.word) << std::hex << step.word;
        EXPECT_EQ(Fields(DefaultControlWord), step.word);
    }
}

TEST_F(FpuTest, SettersReturnThePreviousValueOfTheirField) {
    EXPECT_EQ(SetPrecisionControl(2), 3);
    EXPECT_EQ(SetPrecisionControl(0), 2);
    EXPECT_EQ(SetRoundingControl(3), 0);
    EXPECT_EQ(SetRoundingControl(1), 3);
    EXPECT_EQ(SetPrecisionControl(3), 0);
}

TEST_F(FpuTest, SettersClearPendingExceptionFlags) {
    volatile long double one = 1, three = 3;
    volatile long double third = one / three;  // inexact, masked: only sets its flag
    (void)third;
    ASSERT_NE(ReadStatusWord() & 0x3F, 0);
    SetRoundingControl(0);
    EXPECT_EQ(ReadStatusWord() & 0x3F, 0);
}

TEST_F(FpuTest, LongDoubleArithmeticFollowsTheSettings) {
    volatile long double one = 1, tiny = 0x1p-70L;
    EXPECT_EQ(one + tiny, 1.0L);
    SetRoundingControl(2);  // up
    EXPECT_EQ(one + tiny, 1.0L + 0x1p-63L);
    SetPrecisionControl(0);  // 24 bits
    EXPECT_EQ(one + tiny, 1.0L + 0x1p-23L);
}

TEST_F(FpuTest, ReinitialiseLoadsTheDefaultWord) {
    SetRoundingControl(3);
    LoadControlWord(0x037F);
    ReinitialiseFpu();
    EXPECT_EQ(Fields(ReadControlWord()), 0x1F32);
}

TEST_F(FpuTest, MxcsrReadsBackWhatWasLoaded) {
    const std::uint32_t saved = GetMXCSR();
    SetMXCSR(0x9F80);
    EXPECT_EQ(GetMXCSR(), 0x9F80u);
    SetMXCSR(saved);
    EXPECT_EQ(GetMXCSR(), saved);
}

}  // namespace
}  // namespace ostravine
