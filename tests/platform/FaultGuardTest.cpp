// Faults inside guarded work arrive as HardwareFault, again and again, and
// leave the processor as the guard found it.
#include <gtest/gtest.h>

#include <limits>

#include "X87Fixture.h"
#include "TestKernels.h"
#include "platform/FaultGuard.h"

namespace ostravine {
namespace {

// The routines are test-only ones that compute Y - X: the guard is tested
// on assembly routines like the candidates, without the shipped ones.
class FaultGuardTest : public X87Fixture {
protected:
    // Shows that the x87 unit is usable after a fault: 5 - 2 = 3 and 7 - 3 = 4 must come out
    // right, and a tag word of 0xFFFF means all eight registers are empty, so nothing was left on
    // the stack.
    static void ExpectOrdinaryCallsWork() {
        TComplexDouble z{};
        TestReversed_Double(TComplexDouble{2, 3}, TComplexDouble{5, 7}, z);
        EXPECT_EQ(z.Re, 3.0);
        EXPECT_EQ(z.Im, 4.0);
        TComplexExtended e{};
        TestReversed_Extended(TComplexExtended{2, 3}, TComplexExtended{5, 7}, e);
        EXPECT_EQ(e.Re, 3.0L);
        EXPECT_EQ(ReadTagWord(), 0xFFFF);
    }
};

// One row of the fault table: work takes no arguments so that it can be handed to RunGuarded as it
// is, and kind is what the caught HardwareFault must report.
struct FaultCase {
    const char* name;
    void (*work)();
    FaultKind kind;
};

// Equal infinities have no defined difference, which is an invalid operation; the start-up control
// word leaves that exception unmasked.
void InfinityMinusInfinity() {
    const double inf = std::numeric_limits<double>::infinity();
    TComplexDouble z{};
    TestReversed_Double(TComplexDouble{inf, 0}, TComplexDouble{inf, 0}, z);
}

// 1.7e308 - (-1.7e308) is 3.4e308. An x87 register can hold that, but a double ends near 1.8e308,
// so the overflow comes with the store of the result.
void OverflowingStore() {
    TComplexDouble z{};
    TestReversed_Double(TComplexDouble{-1.7e308, 0}, TComplexDouble{1.7e308, 0}, z);
}

// Twice the largest long double is beyond the register format too, so here the subtraction itself
// overflows.
void ExtendedOverflow() {
    const long double max = std::numeric_limits<long double>::max();
    TComplexExtended z{};
    TestReversed_Extended(TComplexExtended{-max, 0}, TComplexExtended{max, 0}, z);
}

void NullWrite() {
    TComplexDouble z{};
    TestNullWrite_Double(TComplexDouble{1, 1}, TComplexDouble{1, 1}, z);
}

void PendingZeroDivide() {
    // Left pending by the kernel; only the guard's closing FWAIT delivers it.
    TComplexDouble z{};
    TestPendingZeroDivide_Double(TComplexDouble{1, 1}, TComplexDouble{1, 1}, z);
}

void IllegalInstruction() {
    TComplexDouble z{};
    TestIllegalInstruction_Double(TComplexDouble{1, 1}, TComplexDouble{1, 1}, z);
}

const FaultCase FaultCases[] = {
    // clang-format off
    {"inf - inf", InfinityMinusInfinity, FaultKind::FloatInvalidOperation},
    {"overflowing store", OverflowingStore, FaultKind::FloatOverflow},
    {"extended overflow", ExtendedOverflow, FaultKind::FloatOverflow},
    {"null write", NullWrite, FaultKind::AccessViolation},
    {"pending zero divide", PendingZeroDivide, FaultKind::FloatZeroDivide},
    {"illegal instruction", IllegalInstruction, FaultKind::IllegalInstruction},
    // clang-format on
};

TEST_F(FaultGuardTest, EachFaultArrivesAsAnExceptionTwiceInARow) {
    for (const FaultCase& c : FaultCases) {
        // A first recovery could succeed and still leave the guard unable to catch again, so each
        // case runs twice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                RunGuarded(c.work);
                // Reached when the work returned without a fault; ADD_FAILURE records it and lets
                // the remaining cases run.
                ADD_FAILURE() << c.name << ": no fault";
            } catch (const HardwareFault& fault) {
                EXPECT_EQ(fault.Kind(), c.kind) << c.name << ": " << fault.what();
                EXPECT_NE(std::string(fault.what()).find(" at address "), std::string::npos);
            }
            EXPECT_EQ(ReadControlWord() & ~ReservedControlBit, DefaultControlWord & ~ReservedControlBit) << c.name;
            ExpectOrdinaryCallsWork();
        }
    }
}

TEST_F(FaultGuardTest, TheHundredthFaultIsCaughtLikeTheFirst) {
    int caught = 0;
    for (int i = 0; i < 100; ++i) {
        try {
            // Even rounds raise a floating-point fault and odd ones a memory fault, so each
            // recovery is followed by a fault of the other kind.
            RunGuarded(i % 2 ? NullWrite : InfinityMinusInfinity);
        } catch (const HardwareFault&) {
            ++caught;
        }
    }
    EXPECT_EQ(caught, 100);
    ExpectOrdinaryCallsWork();
}

TEST_F(FaultGuardTest, RecoveryKeepsTheUserSettingsAndTheMxcsrOfTheGuardedWork) {
    SetRoundingControl(3);
    SetPrecisionControl(2);
    const std::uint32_t saved = GetMXCSR();
    SetMXCSR(0x9FC0);  // flush-to-zero, denormals-are-zero, all masked
    EXPECT_THROW(RunGuarded([] {
                     SetMXCSR(0x0000);  // the work may change MXCSR before it faults
                     InfinityMinusInfinity();
                 }),
                 HardwareFault);
    // The value from before the guard is back, not the 0x0000 that the work loaded.
    EXPECT_EQ(GetMXCSR(), 0x9FC0u);
    SetMXCSR(saved);
    // From 0x1332, precision 2 turns bits 8 and 9 from 3 into 2, giving 0x1232, and rounding 3
    // sets bits 10 and 11, giving 0x1E32.
    EXPECT_EQ(ReadControlWord() & ~ReservedControlBit, 0x1E32);
}

TEST_F(FaultGuardTest, DestructorsOfTheGuardedWorkRun) {
    int destroyed = 0;
    struct Counter {
        int* count;
        ~Counter() { ++*count; }
    };
    // The count lives outside the guarded work and so outlasts it. A jump straight out of the
    // faulting code would skip ~Counter and leave it at 0.
    EXPECT_THROW(RunGuarded([&] {
                     Counter counter{&destroyed};
                     NullWrite();
                 }),
                 HardwareFault);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(FaultGuardTest, ResultsAndOtherExceptionsPassThrough) {
    EXPECT_EQ(RunGuarded([] { return 42; }), 42);
    // An exception that is no hardware fault keeps its own type on the way out of the guard.
    EXPECT_THROW(RunGuarded([] { throw std::runtime_error("plain"); }), std::runtime_error);
}

}  // namespace
}  // namespace ostravine
