// The processor facts found by CPUID at start-up, and the target they classify into.
#pragma once

#include "sysinfo/CpuidSource.h"
#include "sysinfo/ProcessorFacts.h"
#include "sysinfo/ProcessorProbe.h"
#include "sysinfo/ProcessorTarget.h"
#include "sysinfo/RecordedCpuidSource.h"

namespace ostravine {

// Found once at start-up by InitialiseProcessorIdentification, read-only after.
extern TProcessorFacts ProcessorFacts;
extern TProcessorTarget ProcessorTarget;

// Probes this processor into ProcessorFacts and classifies it into
// ProcessorTarget, once per process; later calls do nothing. Runs before the
// window exists.
void InitialiseProcessorIdentification();

}  // namespace ostravine
