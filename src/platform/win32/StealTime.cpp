// Steal time and context switches on Windows: the system does not tell
// them, so nothing is told;
// the current processor from GetCurrentProcessorNumber.
#include "platform/StealTime.h"

#include <windows.h>

namespace ostravine {

std::optional<std::int64_t> LinuxStealTicks(int) { return std::nullopt; }

std::optional<std::int64_t> InvoluntaryContextSwitches() { return std::nullopt; }

int CurrentProcessor() { return static_cast<int>(GetCurrentProcessorNumber()); }

}  // namespace ostravine
