// Identification instructions, the same on i386 and x86-64.
#include "platform/Cpu.h"

#include <cpuid.h>
#include <x86intrin.h>

#include "platform/FaultGuard.h"

namespace ostravine {

namespace {

constexpr unsigned IdFlag = 1u << 21;

}  // namespace

bool HasCpuidInstruction() {
    // The builtins save and restore EFLAGS through the stack without
    // trampling the x86-64 red zone, which a hand-written PUSHF could do.
    const auto original = __readeflags();
    __writeeflags(original ^ IdFlag);
    const auto flipped = __readeflags();
    __writeeflags(original);
    return ((original ^ flipped) & IdFlag) != 0;
}

bool HasFpu() {
    // Without an x87 unit FNSTSW stores nothing, so the word keeps its
    // non-zero pattern.
    std::uint16_t word = 0x5A5A;
    asm volatile("fninit\n\tfnstsw %0" : "+m"(word) : : "memory");
    if (word != 0) {
        return false;
    }
    asm volatile("fnstcw %0" : "=m"(word) : : "memory");
    return (word & 0x103F) == 0x003F;
}

CpuidResult RunCpuidInstruction(std::uint32_t leaf, std::uint32_t subLeaf) {
    CpuidResult result{};
    __cpuid_count(leaf, subLeaf, result.EAX, result.EBX, result.ECX, result.EDX);
    return result;
}

std::uint64_t ReadTimeStampCounter() { return __rdtsc(); }

bool TrialSseInstructionSucceeds() {
    try {
        RunGuarded([] { asm volatile("andps %%xmm0, %%xmm0" : : : "memory"); });
        return true;
    } catch (const HardwareFault&) {
        return false;
    }
}

bool ProcessorReportsSse() {
    return HasCpuidInstruction() && RunCpuidInstruction(0, 0).EAX >= 1 &&
           ((RunCpuidInstruction(1, 0).EDX >> 25) & 1u) != 0;
}

}  // namespace ostravine
