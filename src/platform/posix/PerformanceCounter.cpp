// The monotonic raw clock as the performance counter.
#include "platform/PerformanceCounter.h"

#include <time.h>

namespace ostravine {

namespace {

bool ReadClockNanoseconds(clockid_t clock, std::int64_t& nanoseconds) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) {
        return false;
    }
    // Seconds and remainder become one count: 2 s and 5 ns give 2000000005.
    nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return true;
}

class MonotonicCounter final : public PerformanceCounter {
public:
    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        timespec resolution{};
        // Only checks that the clock exists. The resolution itself is not used, because
        // QueryCounter counts in nanoseconds whatever the clock's real step is.
        if (clock_getres(CLOCK_MONOTONIC_RAW, &resolution) != 0) {
            return false;
        }
        ticksPerSecond = 1'000'000'000;
        return true;
    }

    bool QueryCounter(std::int64_t& ticks) override { return ReadClockNanoseconds(CLOCK_MONOTONIC_RAW, ticks); }

    bool QueryThreadCpuTime(std::int64_t& nanoseconds) override {
        // Counts processor time used by the calling thread alone, so values from different threads
        // cannot be compared.
        return ReadClockNanoseconds(CLOCK_THREAD_CPUTIME_ID, nanoseconds);
    }
};

}  // namespace

PerformanceCounter& SystemPerformanceCounter() {
    static MonotonicCounter counter;
    return counter;
}

}  // namespace ostravine
