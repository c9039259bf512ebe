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
    // The processor time the calling thread has used, in nanoseconds. A
    // counter that cannot tell says false, and its runs are taken as they come.
    virtual bool QueryThreadCpuTime(std::int64_t& nanoseconds) {
        (void)nanoseconds;
        return false;
    }
};

// The system's counter: on Linux the monotonic raw clock in nanoseconds,
// so its frequency is 1,000,000,000.
PerformanceCounter& SystemPerformanceCounter();

}  // namespace ostravine
