// The trampoline: what it tells of a candidate that faults, breaks the
// convention or never returns, and what it leaves for the next call.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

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
    const Outcome frame = CallOn(&TestCallerFrame_Double, {5, 7}, {2, 3}, z);
    EXPECT_EQ(frame.text, "Calling convention broken: wrote into its caller's frame (bytes " +
                              std::to_string(OSTRAVINE_X86_64 ? CALL_AREA_HOME_BYTES : 4) +
                              " and on above its return address)");
    // Nothing of it stays for the next: the caller's frame is whole again.
    EXPECT_FALSE(CallOn(&RegtSubQMVIA32_1_Double, {5, 7}, {2, 3}, z).thrown);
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
