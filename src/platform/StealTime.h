// Steal time: what the host of a virtual machine took from one of its
// processors. Only Linux tells it, per processor, in /proc/stat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ostravine {

// The steal field (the eighth number) of the line of processor `cpu` in
// text of /proc/stat's form, in clock ticks; nothing when the line or the
// field is missing.
std::optional<std::int64_t> ParseStealTicks(std::string_view procStat, int cpu);

// Linux only: the steal ticks of processor `cpu` now; nothing where the
// system does not tell (another system, /proc not mounted, an old kernel).
std::optional<std::int64_t> LinuxStealTicks(int cpu);

// Linux only: how often the system has taken the processor from the calling
// thread for another one (its involuntary context switches) so far; nothing
// where the system does not tell.
std::optional<std::int64_t> InvoluntaryContextSwitches();

// The processor the calling thread runs on now; -1 when unknown.
int CurrentProcessor();

}  // namespace ostravine
