// Steal time on Windows: the system does not tell it, so nothing is told;
// the current processor from GetCurrentProcessorNumber.
#include "platform/StealTime.h"

#include <windows.h>

namespace ostravine {

std::optional<std::int64_t> LinuxStealTicks(int) { return std::nullopt; }

int CurrentProcessor() { return static_cast<int>(GetCurrentProcessorNumber()); }

}  // namespace ostravine
