// The processor's identification instructions: EFLAGS ID bit, CPUID, RDTSC, x87 and SSE presence.
#pragma once

#include <cstdint>

namespace ostravine {

// The four outputs of one CPUID query.
struct CpuidResult {
    std::uint32_t EAX;
    std::uint32_t EBX;
    std::uint32_t ECX;
    std::uint32_t EDX;
};

// True when bit 21 (ID) of EFLAGS can be flipped, that is, when the
// processor has the CPUID instruction. EFLAGS is put back afterwards.
bool HasCpuidInstruction();

// The classic presence test: FNINIT, FNSTSW must store 0 and FNSTCW a word
// with (word & 0x103F) == 0x003F. The x87 unit is left re-initialised
// (control word 0x037F); the caller loads its own word again.
bool HasFpu();

// CPUID with EAX = leaf and ECX = subLeaf. Only for a processor that has
// the instruction: elsewhere it raises an illegal-instruction fault.
CpuidResult RunCpuidInstruction(std::uint32_t leaf, std::uint32_t subLeaf);

// Whether the processor reports SSE: it has CPUID, leaf 1 exists, and leaf
// 1 sets EDX bit 25. Says nothing of the operating system's support.
bool ProcessorReportsSse();

// RDTSC, not serialised.
std::uint64_t ReadTimeStampCounter();

// Executes ANDPS XMM0, XMM0 (which leaves XMM0 as it was) under the fault
// guard: false when the operating system has not enabled the SSE registers
// and the instruction faults.
bool TrialSseInstructionSucceeds();

}  // namespace ostravine
