// The CPUID probe that identifies the processor into its facts.
#pragma once

#include <functional>

#include "sysinfo/CpuidSource.h"
#include "sysinfo/ProcessorFacts.h"

namespace ostravine {

// What the probe needs besides CPUID: the instruction's presence test, the
// x87 presence test for processors without it, and the trial SSE
// instruction that tells whether the operating system supports SSE.
struct ProbeEnvironment {
    std::function<bool()> HasCpuidInstruction;
    std::function<bool()> HasFpu;
    std::function<bool()> OsSupportsXmm;
};

// This processor and operating system.
ProbeEnvironment SystemProbeEnvironment();
// A recorded processor taken at its word: it has CPUID and its operating
// system supports the SSE registers it reports.
ProbeEnvironment RecordedProbeEnvironment();

// Identifies the processor. Never fails: whatever cannot be learnt stays 0.
TProcessorFacts ProbeProcessor(CpuidSource& cpuid, const ProbeEnvironment& environment);

}  // namespace ostravine
