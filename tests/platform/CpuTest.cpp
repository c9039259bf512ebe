// The identification instructions on the processor at hand.
#include <gtest/gtest.h>

#include <cpuid.h>
#include <fstream>
#include <x86intrin.h>

#include "platform/Cpu.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// Runs the processor identification routines on the machine at hand and compares them with sources
// that do not go through them: the kernel's /proc/cpuinfo, the compiler's CPUID macro, and EFLAGS
// and MXCSR read before and after. The helper here returns the value of the first cpuinfo line
// that starts with a key, or an empty string when nothing matches, which the vendor test turns
// into a skip. Tests that disturb or compare the x87 control word load the start-up state first.
std::string CpuinfoField(const std::string& key) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind(key, 0) == 0 && line.find(':') != std::string::npos) {
            const auto colon = line.find(':');
            // The value begins after the colon and one space. A line that ends at its colon has
            // colon + 2 equal to size + 1, which substr would answer with std::out_of_range.
            return colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        }
    }
    return "";
}

TEST(CpuTest, ThisProcessorHasCpuidAndEflagsIsPutBack) {
    // Bit 21 of EFLAGS is the ID flag; that software can flip it is the sign that CPUID exists.
    constexpr unsigned IdFlag = 1u << 21;
    const bool idBefore = (__readeflags() & IdFlag) != 0;
    EXPECT_TRUE(HasCpuidInstruction());
    EXPECT_EQ((__readeflags() & IdFlag) != 0, idBefore);
    EXPECT_TRUE(HasCpuidInstruction()) << "a second flip must work the same";
}

TEST(CpuTest, LeafZeroNamesTheVendorTheKernelNames) {
    const std::string vendor = CpuinfoField("vendor_id");
    if (vendor.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
    const CpuidResult leaf0 = RunCpuidInstruction(0, 0);
    std::string text;
    // The vendor text lies in EBX, EDX, ECX, in that order, lowest byte first: 0x64636261 would
    // give "abcd".
    for (const std::uint32_t value : {leaf0.EBX, leaf0.EDX, leaf0.ECX}) {
        for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    EXPECT_EQ(text, vendor);
    EXPECT_GE(leaf0.EAX, 1u);
}

TEST(CpuTest, SubLeavesReachTheInstruction) {
    // Leaf 4 (Intel) or 0x8000001D (AMD) describe a different cache level
    // per sub-leaf; leaf 0 ignores ECX. Compare with the compiler's own macro.
    for (const std::uint32_t leaf : {0u, 4u, 7u, 0x8000001Du}) {
        for (std::uint32_t subLeaf = 0; subLeaf < 3; ++subLeaf) {
            unsigned a, b, c, d;
            __cpuid_count(leaf, subLeaf, a, b, c, d);
            const CpuidResult result = RunCpuidInstruction(leaf, subLeaf);
            EXPECT_EQ(result.EAX, a) << leaf << "/" << subLeaf;
            EXPECT_EQ(result.ECX, c) << leaf << "/" << subLeaf;
            EXPECT_EQ(result.EBX, b) << leaf << "/" << subLeaf;
            EXPECT_EQ(result.EDX, d) << leaf << "/" << subLeaf;
        }
    }
}

TEST(CpuTest, HasFpuFindsTheX87AndLeavesItReinitialised) {
    InitialiseFpuAtStartup();
    EXPECT_TRUE(HasFpu());
    // 0x037F is what FNINIT loads, so the probe has replaced the start-up word; the call after
    // this puts it back.
    EXPECT_EQ(ReadControlWord(), 0x037F);
    InitialiseFpuAtStartup();
}

TEST(CpuTest, TheTimeStampCounterAdvances) {
    const std::uint64_t first = ReadTimeStampCounter();
    // volatile keeps the loop from being optimised away, so time passes between the two readings.
    volatile unsigned spin = 0;
    for (int i = 0; i < 100000; ++i) spin = spin + 1;
    EXPECT_GT(ReadTimeStampCounter(), first);
}

TEST(CpuTest, TheTrialSseInstructionSucceedsAndChangesNothing) {
    InitialiseFpuAtStartup();
    const std::uint32_t mxcsr = GetMXCSR();
    EXPECT_TRUE(TrialSseInstructionSucceeds());
    EXPECT_EQ(GetMXCSR(), mxcsr);
    // 0x1F3F keeps the exception masks (bits 0 to 5) and bits 8 to 12 with precision and rounding,
    // and drops the reserved bits.
    EXPECT_EQ(ReadControlWord() & 0x1F3F, StartupControlWord & 0x1F3F);
}

}  // namespace
}  // namespace ostravine
