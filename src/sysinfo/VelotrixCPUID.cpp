// The processor identification found once at start-up.
#include "sysinfo/VelotrixCPUID.h"

#include <mutex>

namespace ostravine {

// Holds the process-wide facts and target; both keep their initial values until the one-time probe
// has run.
TProcessorFacts ProcessorFacts;
TProcessorTarget ProcessorTarget = TargetRTLReplacement;

void InitialiseProcessorIdentification() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProcessorFacts = ProbeProcessor(SystemCpuidSource(), SystemProbeEnvironment());
        // Classification reads the facts just stored, so it comes second.
        ProcessorTarget = ClassifyProcessorTarget(ProcessorFacts);
    });
}

}  // namespace ostravine
