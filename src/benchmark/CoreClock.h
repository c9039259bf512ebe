// The length of a core clock cycle, from a chain of dependent additions.
#pragma once

#include <vector>

#include "platform/PerformanceCounter.h"

namespace ostravine {

// Each addition of the chain waits for the one before and takes one cycle,
// so the fastest of a few timed stretches gives nanoseconds per cycle at the
// clock the core runs now, whatever the time-stamp counter's rate. Takes
// well under a millisecond. Throws as RunTimed does when the counter fails.
double MeasureNsPerCycle(PerformanceCounter& counter);

// Keeps the core busy with the same chain, a couple of milliseconds at a
// time, measuring the clock after each stretch, until ClockSteady holds or
// maxSeconds have passed. Returns the clock samples.
std::vector<double> WarmUpCore(PerformanceCounter& counter, double maxSeconds = 1.0);

}  // namespace ostravine
