// The monotonic raw clock as the performance counter.
#include "platform/PerformanceCounter.h"

#include <time.h>

namespace ostravine {

namespace {

class MonotonicCounter final : public PerformanceCounter {
public:
    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        timespec resolution{};
        if (clock_getres(CLOCK_MONOTONIC_RAW, &resolution) != 0) {
            return false;
        }
        ticksPerSecond = 1'000'000'000;
        return true;
    }

    bool QueryCounter(std::int64_t& ticks) override {
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0) {
            return false;
        }
        ticks = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        return true;
    }
};

}  // namespace

PerformanceCounter& SystemPerformanceCounter() {
    static MonotonicCounter counter;
    return counter;
}

}  // namespace ostravine
