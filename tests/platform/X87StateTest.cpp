// The x87 state a candidate leaves, read without delivering anything, and
// the clean state every run starts from.
#include <gtest/gtest.h>

#include "X87Fixture.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

class X87State : public X87Fixture {};

// Sets status flags through the environment, as a candidate can, without
// any instruction that would deliver them.
void RaiseFlags(std::uint16_t flags) {
    unsigned char env[28];
    asm volatile("fnstenv %0" : "=m"(env));
    std::uint16_t status;
    __builtin_memcpy(&status, env + 4, 2);
    status = static_cast<std::uint16_t>(status | flags | 0x0080);
    __builtin_memcpy(env + 4, &status, 2);
    asm volatile("fldenv %0" : : "m"(env));
}

TEST_F(X87State, ReadsTheThreeWordsWithoutDeliveringAPendingException) {
    ostravine::X87State clean = ReadX87State();
    EXPECT_EQ(clean.controlWord, StartupControlWord | ReservedControlBit);
    EXPECT_EQ(clean.tagWord, AllRegistersEmpty);
    EXPECT_EQ(UnmaskedPendingExceptions(clean.statusWord, clean.controlWord), 0);

    asm volatile("fld1" ::: "memory");
    EXPECT_NE(ReadX87State().tagWord, AllRegistersEmpty);
    ReinitialiseFpu(StartupControlWord);

    RaiseFlags(0x0004);  // zero divide, unmasked by the start-up word
    const ostravine::X87State pending = ReadX87State();
    EXPECT_EQ(UnmaskedPendingExceptions(pending.statusWord, StartupControlWord), 0x0004);
    // Reading again finds it still there: nothing was delivered or cleared.
    EXPECT_EQ(UnmaskedPendingExceptions(ReadX87State().statusWord, StartupControlWord), 0x0004);
    ReinitialiseFpu(StartupControlWord);
    EXPECT_EQ(UnmaskedPendingExceptions(ReadX87State().statusWord, StartupControlWord), 0);
}

TEST_F(X87State, OnlyFlagsOfUnmaskedExceptionsArePending) {
    struct Case {
        std::uint16_t status, control, pending;
    };
    const Case cases[] = {
        // clang-format off
        {0x0020, 0x1332, 0x0000},  // precision: masked
        {0x0010, 0x1332, 0x0000},  // underflow: masked
        {0x0001, 0x1332, 0x0001},  // invalid: unmasked
        {0x000D, 0x1332, 0x000D},  // invalid, zero divide, overflow
        {0x003F, 0x037F, 0x0000},  // all masked
        {0x3800, 0x1332, 0x0000},  // stack top only
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnmaskedPendingExceptions(c.status, c.control), c.pending) << std::hex << c.status;
    }
}

TEST_F(X87State, SettingsWordsComeFromTheStartupWordAlone) {
    EXPECT_EQ(SettingsWord(3, 0), 0x1332);
    EXPECT_EQ(SettingsWord(0, 0), 0x1032);
    EXPECT_EQ(SettingsWord(2, 2), 0x1A32);
    EXPECT_EQ(SettingsWord(3, 3), 0x1F32);
    // Whatever DefaultControlWord holds besides the two fields is dropped.
    DefaultControlWord = 0x073F;
    EXPECT_EQ(SelectedSettingsWord(), 0x1732);
}

TEST_F(X87State, ACleanStateHasTheWordEmptyRegistersAndTheStartupMxcsr) {
    asm volatile("fld1" ::: "memory");
    RaiseFlags(0x0020);
    if (MxcsrAvailable()) SetMXCSR(0xFF80);
    LoadCleanState(0x1B32);
    const ostravine::X87State state = ReadX87State();
    EXPECT_EQ(state.controlWord, 0x1B32 | ReservedControlBit);
    EXPECT_EQ(state.tagWord, AllRegistersEmpty);
    EXPECT_EQ(state.statusWord & 0x00FF, 0);
    EXPECT_EQ(DefaultControlWord, 0x1B32);
    if (MxcsrAvailable()) {
        EXPECT_EQ(GetMXCSR(), StartupMxcsr());
    }
}

TEST_F(X87State, ARunStartsAndEndsInTheCleanStateOfTheSelectedSettings) {
    SetRoundingControl(2);
    {
        LoadControlWord(0x037F);  // what a candidate might have left
        asm volatile("fld1" ::: "memory");
        const ControlStateRestorer run;
        EXPECT_EQ(ReadControlWord(), 0x1B32 | ReservedControlBit);
        EXPECT_EQ(ReadTagWord(), AllRegistersEmpty);
        LoadControlWord(0x003F);
        asm volatile("fld1" ::: "memory");
    }
    EXPECT_EQ(ReadControlWord(), 0x1B32 | ReservedControlBit);
    EXPECT_EQ(ReadTagWord(), AllRegistersEmpty);
    EXPECT_EQ(DefaultControlWord, 0x1B32);
}

}  // namespace
}  // namespace ostravine
