// The high-resolution counter that the benchmark and the clock measurement read.
#pragma once

#include <cstdint>

namespace ostravine {

// Both queries report success; a caller turns a failure into its own message.
class PerformanceCounter {
public:
    virtual ~PerformanceCounter() = default;
    virtual bool QueryFrequency(std::int64_t& ticksPerSecond) = 0;
    virtual bool QueryCounter(std::int64_t& ticks) = 0;
};

// The system's counter: on Linux the monotonic raw clock in nanoseconds,
// so its frequency is 1,000,000,000.
PerformanceCounter& SystemPerformanceCounter();

}  // namespace ostravine
