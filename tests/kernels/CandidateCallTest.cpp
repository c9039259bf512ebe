// The trampoline: what it tells of a candidate that faults, breaks the
// convention or never returns, and what it leaves for the next call.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>
#endif

#include "TestKernels.h"
#include "kernels/CandidateCall.h"
#include "kernels/Candidates.h"
#include "kernels/KernelExtents.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

struct Outcome {
    bool thrown = false;
    std::string text;
    FaultRecord record;
};

Outcome CallOn(TDoubleFunction candidate, const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    Outcome outcome;
    try {
        const CallWatch watch;
        CallCandidate(candidate, &x, &y, &z);
    } catch (const CandidateFault& fault) {
        outcome.thrown = true;
        outcome.text = fault.what();
        outcome.record = fault.Record();
    }
    return outcome;
}

class CandidateCallTest : public ::testing::Test {
protected:
    void SetUp() override { InitialiseFpuAtStartup(); }
    void TearDown() override {
        InitialiseFpuAtStartup();
        if (MxcsrAvailable()) SetMXCSR(StartupMxcsr());
    }
};

TEST_F(CandidateCallTest, ACorrectCandidateComputesThroughTheTrampoline) {
    TComplexDouble z{};
    const Outcome outcome = CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z);
    EXPECT_FALSE(outcome.thrown) << outcome.text;
    EXPECT_EQ(z.Re, 3.0);
    EXPECT_EQ(z.Im, 4.0);
}

// After a fault the control word and MXCSR of the call are back (not the
// Linux defaults a signal handler leaves), nothing is pending, and the next
// call works, again and again.
TEST_F(CandidateCallTest, AFaultLandsWithTheCallersControlWordAndMxcsr) {
    const std::uint16_t word = SettingsWord(2, 1);
    for (int round = 0; round < 50; ++round) {
        LoadControlWord(word);
        if (MxcsrAvailable()) SetMXCSR(0x3F80);
        TComplexDouble z{};
        const Outcome outcome =
            CallOn(round % 2 ? &TestNullWrite_Double : &TestSseZeroDivide_Double, {1, 1}, {1, 1}, z);
        ASSERT_TRUE(outcome.thrown);
        EXPECT_EQ(ReadControlWord(), word | ReservedControlBit);
        EXPECT_EQ(ReadTagWord(), AllRegistersEmpty);
        if (MxcsrAvailable()) {
            EXPECT_EQ(GetMXCSR(), 0x3F80u);
        }
        EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
    }
}

TEST_F(CandidateCallTest, TheFaultIsToldAsTheProcessorRaisedIt) {
    TComplexDouble z{};
    const Outcome nullWrite = CallOn(&TestNullWrite_Double, {1, 1}, {1, 1}, z);
    EXPECT_EQ(nullWrite.record.Kind, FaultKind::AccessViolation);
#if !defined(_WIN32)
    EXPECT_EQ(nullWrite.record.Signal, SIGSEGV);
#endif
    EXPECT_EQ(nullWrite.record.TrapNumber, 14);
    EXPECT_EQ(nullWrite.record.DataAddress, 0u);
    EXPECT_EQ(nullWrite.record.InstructionAddress,
              reinterpret_cast<std::uintptr_t>(&TestNullWrite_Double) + (OSTRAVINE_X86_64 ? 3 : 2));

    const Outcome x87 = CallOn(&TestZeroDivide_Double, {1, 1}, {1, 1}, z);
    EXPECT_NE(x87.text.find("x87 floating-point exception (#MF): zero divide at TestZeroDivide_Double+0x"),
              std::string::npos)
        << x87.text;
    // The zero-divide flag and the exception summary, named.
    EXPECT_NE(x87.text.find("ZE ES"), std::string::npos) << x87.text;

    if (MxcsrAvailable()) {
        SetMXCSR(0x1F80);
        const Outcome sse = CallOn(&TestSseZeroDivide_Double, {1, 1}, {1, 1}, z);
        // Zero divide unmasked, its flag set, the rest masked.
        EXPECT_NE(sse.text.find("; MXCSR 00001D84 (flags ZE; unmasked ZE; rounding nearest)"), std::string::npos)
            << sse.text;
    }
    const Outcome unaligned = CallOn(&TestUnalignedSse_Double, {1, 1}, {1, 1}, z);
    EXPECT_EQ(unaligned.record.TrapNumber, 13) << unaligned.text;
    EXPECT_EQ(unaligned.text.find("Access violation"), std::string::npos) << unaligned.text;
}

TEST_F(CandidateCallTest, ABreachNamesWhatBroke) {
    TComplexDouble z{};
    const Outcome df = CallOn(&TestDirectionFlag_Double, {5, 7}, {2, 3}, z);
    EXPECT_EQ(df.text, "Calling convention broken: direction flag left set");
    const Outcome ret8 = CallOn(&TestPopsArguments_Double, {5, 7}, {2, 3}, z);
    EXPECT_EQ(ret8.text.rfind("Calling convention broken: stack pointer moved by +8 bytes across the call", 0), 0u)
        << ret8.text;
    EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}
constexpr int WordDigits = 2 * static_cast<int>(sizeof(void*));

// The caller's frame is a guard page: a candidate cannot touch it, not even
// for a moment, however it puts things back (the home area of Win64 stays
// its own: TestUsesHomeArea below).
TEST_F(CandidateCallTest, TheCallersFrameCannotBeTouched) {
    const auto top = static_cast<std::uintptr_t>(ThisThreadsCallArea().StackTop);
    const struct {
        TDoubleFunction candidate;
        const char* tells;
        std::uintptr_t byte;  // above the return address
    } cases[] = {
        {&TestCallerFrame_Double, "Access violation (page fault, #PF) at TestCallerFrame_Double+0x0: write to address ",
         OSTRAVINE_X86_64 ? CALL_AREA_HOME_BYTES : 4},
        {&TestCallerFrameRestored_Double,
         "Access violation (page fault, #PF) at TestCallerFrameRestored_Double+0x0: read of address ",
         CALL_AREA_HOME_BYTES},
    };
    for (const auto& c : cases) {
        TComplexDouble z{};
        const Outcome outcome = CallOn(c.candidate, {5, 7}, {2, 3}, z);
        EXPECT_EQ(outcome.text, c.tells + Hex(top + c.byte, WordDigits) + " (its caller's frame: byte " +
                                    std::to_string(c.byte) + " above its return address)");
        EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
    }
}

std::uintptr_t FlagsNow() {
    std::uintptr_t flags;
#if defined(__x86_64__)
    asm volatile("pushfq; popq %0" : "=r"(flags));
#else
    asm volatile("pushfl; popl %0" : "=r"(flags));
#endif
    return flags;
}

// A flag that our own code relies on is named, and is clear again after
// the call, however the candidate left it or ended: with the alignment
// check left on, the next unaligned access of ours would fault; with the
// trap flag, every instruction.
TEST_F(CandidateCallTest, TheFlagsAreCheckedAndCleared) {
    const struct {
        TDoubleFunction candidate;
        const char* text;  // the whole reason, or its start when it ends in "+0x"
    } cases[] = {
        {&TestDirectionFlag_Double, "Calling convention broken: direction flag left set"},
        {&TestAlignmentCheck_Double, "Calling convention broken: alignment-check flag left set"},
        {&TestNestedTask_Double, "Calling convention broken: nested-task flag left set"},
        {&TestTrapFlag_Double, "Single-step trap (#DB: trap flag set) at TestTrapFlag_Double+0xB"},
#if !defined(_WIN32)
        // Wine clears the flag at the alignment fault and lets the candidate
        // go on: the fault never reaches the handler there.
        {&TestUnalignedUnderAc_Double, "Alignment check (#AC) at TestUnalignedUnderAc_Double+0x"},
#endif
    };
    for (const auto& c : cases) {
        TComplexDouble z{};
        const Outcome outcome = CallOn(c.candidate, {5, 7}, {2, 3}, z);
        const std::string text = c.text;
        if (text.ends_with("+0x"))
            EXPECT_EQ(outcome.text.rfind(text, 0), 0u) << outcome.text;
        else
            EXPECT_EQ(outcome.text, text);
        EXPECT_EQ(FlagsNow() & (CALL_RETURN_FLAGS | FLAG_TF), 0u) << text;
        // An unaligned access of ours, where the alignment check would fault.
        alignas(8) volatile unsigned char bytes[16] = {};
        std::uint32_t word;
        std::memcpy(&word, const_cast<unsigned char*>(bytes) + 1, sizeof word);
        EXPECT_EQ(word, 0u);
        EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown) << text;
        EXPECT_EQ(z.Re, 3.0);
    }
}

// The preserved registers hold patterns of the area at the call, each its
// own, never the workbench's values: a candidate that zeroes one or swaps
// two breaks the convention whatever the caller held.
TEST_F(CandidateCallTest, ThePreservedRegistersHoldKnownPatternsAtTheCall) {
    const CallArea& area = ThisThreadsCallArea();
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < i; ++j) EXPECT_NE(area.PatternRegs[i], area.PatternRegs[j]);
        EXPECT_NE(area.PatternRegs[i], 0u);
    }
    const char* const first = OSTRAVINE_X86_64 ? "RBX" : "EBX";
    const char* const second = OSTRAVINE_X86_64 ? "RBP" : "ESI";
    TComplexDouble z{};
    EXPECT_EQ(CallOn(&TestZeroesPreserved0_Double, {5, 7}, {2, 3}, z).text,
              std::string("Calling convention broken: ") + first + " not preserved (" +
                  Hex(area.PatternRegs[0], WordDigits) + " at the call, " + Hex(0, WordDigits) + " after)");
    EXPECT_EQ(CallOn(&TestSwapsPreserved_Double, {5, 7}, {2, 3}, z).text,
              std::string("Calling convention broken: ") + first + " not preserved (" +
                  Hex(area.PatternRegs[0], WordDigits) + " at the call, " + Hex(area.PatternRegs[1], WordDigits) +
                  " after); " + second + " not preserved (" + Hex(area.PatternRegs[1], WordDigits) + " at the call, " +
                  Hex(area.PatternRegs[0], WordDigits) + " after)");
#if defined(_WIN64)
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < i; ++j) EXPECT_NE(area.PatternXmm[i], area.PatternXmm[j]);
    }
    const std::string xmm = CallOn(&TestZeroesXmm7To15_Double, {5, 7}, {2, 3}, z).text;
    EXPECT_EQ(xmm.rfind("Calling convention broken: XMM7 not preserved (" + Hex(area.PatternXmm[3], 16) +
                            Hex(area.PatternXmm[2], 16) + " at the call, " + std::string(32, '0') + " after); XMM8",
                        0),
              0u)
        << xmm;
    EXPECT_NE(xmm.find("; XMM15 not preserved ("), std::string::npos) << xmm;
    EXPECT_EQ(xmm.find("XMM6"), std::string::npos) << xmm;
#endif
    EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
}

// Reasons at the instruction that raised them: the INT3 itself, not the
// byte after it; an x87 exception at the x87 instruction that raised it
// (the FDIVP 4 bytes in, the ninth FLD1 16 bytes in), not the later one
// that delivered it.
TEST_F(CandidateCallTest, AReasonNamesTheInstructionThatRaisedIt) {
    TComplexDouble z{};
    EXPECT_EQ(CallOn(&TestBreakpoint_Double, {1, 1}, {1, 1}, z).text, "Breakpoint (#BP) at TestBreakpoint_Double+0x1");
    const std::string divide = CallOn(&TestZeroDivide_Double, {1, 1}, {1, 1}, z).text;
    EXPECT_EQ(divide.rfind("x87 floating-point exception (#MF): zero divide at TestZeroDivide_Double+0x4; ", 0), 0u)
        << divide;
    const std::string stack = CallOn(&TestStackFault_Double, {1, 1}, {1, 1}, z).text;
    EXPECT_EQ(stack.rfind("x87 floating-point exception (#MF): invalid operation at TestStackFault_Double+0x10; ", 0),
              0u)
        << stack;
    // The stack fault is named by its flag.
    EXPECT_NE(stack.find(" SF "), std::string::npos) << stack;
}

#if defined(_WIN64)
// Win64's own rules: RDI, RSI and XMM6-XMM15 are the caller's, the home
// area above the return address is the callee's.
TEST_F(CandidateCallTest, Win64KeepsItsOwnRegistersAndGivesTheHomeArea) {
    const struct {
        TDoubleFunction candidate;
        const char* tells;
        const char* after;  // the value it left, as told
    } breaches[] = {
        {&TestClobbersRdi_Double, "Calling convention broken: RDI not preserved (", "FFFFFFFFFFFFFFFF after)"},
        {&TestClobbersRsi_Double, "Calling convention broken: RSI not preserved (", "FFFFFFFFFFFFFFFF after)"},
        {&TestClobbersXmm15_Double, "Calling convention broken: XMM15 not preserved (",
         " at the call, FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF after)"},
    };
    for (const auto& breach : breaches) {
        TComplexDouble z{};
        const Outcome outcome = CallOn(breach.candidate, {5, 7}, {2, 3}, z);
        EXPECT_EQ(outcome.text.rfind(breach.tells, 0), 0u) << outcome.text;
        EXPECT_NE(outcome.text.find(breach.after), std::string::npos) << outcome.text;
    }
    TComplexDouble z{};
    const Outcome home = CallOn(&TestUsesHomeArea_Double, {5, 7}, {2, 3}, z);
    EXPECT_FALSE(home.thrown) << home.text;
    EXPECT_EQ(z.Re, 3.0);
    EXPECT_EQ(z.Im, 4.0);
}
#endif

TEST_F(CandidateCallTest, EachThreadHasItsOwnArea) {
    // Two threads faulting and calling at once never take each other's landing.
    auto work = [] {
        InitialiseFpuAtStartup();
        int faults = 0;
        for (int i = 0; i < 200; ++i) {
            TComplexDouble z{};
            faults += CallOn(i % 2 ? &TestNullWrite_Double : &RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown;
        }
        return faults;
    };
    int first = 0, second = 0;
    std::thread a([&] { first = work(); });
    std::thread b([&] { second = work(); });
    a.join();
    b.join();
    EXPECT_EQ(first, 100);
    EXPECT_EQ(second, 100);
}

#if !defined(_WIN32)
// A system call of the candidate's own is refused, whatever it asks: to
// block every signal (which would leave the watchdog nothing to land it
// with, and a fault nothing but the process's end), or to end the process.
TEST_F(CandidateCallTest, ACandidatesSystemCallIsRefused) {
    if (!ThisThreadsCallArea().GateWorks)
        GTEST_SKIP() << "this system refuses no system call of a candidate (Linux 5.11 and later do): a candidate that "
                        "blocks every signal would hang the run";
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
    const std::string mask = OSTRAVINE_X86_64 ? "14" : "175";
    const struct {
        TDoubleFunction candidate;
        std::string start, also;
    } cases[] = {
        {&TestBlocksSignalsAndReturns_Double,
         "Calling convention broken: system call " + mask + " at TestBlocksSignalsAndReturns_Double+0x",
         ", refused (a candidate makes none)"},
        {&TestBlocksSignalsThenFaults_Double,
         "Access violation (page fault, #PF) at TestBlocksSignalsThenFaults_Double+0x",
         "; it made system call " + mask + " at TestBlocksSignalsThenFaults_Double+0x"},
        {&TestExits_Double,
         std::string("Calling convention broken: system call ") + (OSTRAVINE_X86_64 ? "231" : "252") +
             " at TestExits_Double+0x",
         ", refused"},
        {&TestBlocksSignals_Double, "Did not return: no progress for 3 s, stopped at TestBlocksSignals_Double+0x",
         "; it made system call " + mask + " at TestBlocksSignals_Double+0x"},
    };
    for (const auto& c : cases) {
        TComplexDouble z{};
        const Outcome outcome = CallOn(c.candidate, {5, 7}, {2, 3}, z);
        EXPECT_EQ(outcome.text.rfind(c.start, 0), 0u) << outcome.text;
        EXPECT_NE(outcome.text.find(c.also), std::string::npos) << outcome.text;
        sigset_t after;
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
        for (int signal = 1; signal < SIGRTMIN + 8; ++signal)
            EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal << ": " << c.start;
        EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
        // Our own system calls go through.
        EXPECT_GT(getpid(), 0);
        EXPECT_EQ(z.Re, 3.0);
    }
}
#endif

TEST_F(CandidateCallTest, ACallThatNeverReturnsIsStopped) {
    TComplexDouble z{};
    const Outcome outcome = CallOn(&TestNeverReturns_Double, {1, 1}, {1, 1}, z);
    EXPECT_EQ(outcome.text, "Did not return: no progress for 3 s, stopped at TestNeverReturns_Double+0x0");
    EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
}

// A kernel added at run time (as one loaded from a file is) is told by name.
TEST(KernelExtentTest, AKernelRegisteredLaterIsFoundByAnyAddressInIt) {
    static const unsigned char body[16] = {};
    RegisterKernelExtent(body, sizeof body, "LoadedSub_Double");
    EXPECT_EQ(InstructionPlace(reinterpret_cast<std::uintptr_t>(body) + 0x1C - 0x10), "LoadedSub_Double+0xC");
    EXPECT_EQ(FindKernelExtent(body)->Bytes, 16u);
    EXPECT_FALSE(FindKernelContaining(reinterpret_cast<std::uintptr_t>(body) + 16).has_value());
    const auto linked = FindKernelContaining(reinterpret_cast<std::uintptr_t>(&RectSub_WAZ_IA32_Double) + 2);
    ASSERT_TRUE(linked.has_value());
    EXPECT_EQ(linked->Name, "RectSub_WAZ_IA32_Double");
    EXPECT_EQ(linked->Offset, 2u);
}

}  // namespace
}  // namespace ostravine
