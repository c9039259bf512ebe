// QueryPerformanceCounter as the performance counter.
#include "platform/PerformanceCounter.h"

#include <windows.h>

namespace ostravine {

namespace {

// GetThreadTimes advances only at the system's clock tick (about 15 ms), far
// coarser than one candidate's timed runs, so the thread's processor time
// is not offered: the runs are taken as they come.
class QueryPerformanceCounterSource final : public PerformanceCounter {
public:
    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        LARGE_INTEGER frequency{};
        if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return false;
        ticksPerSecond = frequency.QuadPart;
        return true;
    }

    bool QueryCounter(std::int64_t& ticks) override {
        LARGE_INTEGER now{};
        if (!QueryPerformanceCounter(&now)) return false;
        ticks = now.QuadPart;
        return true;
    }
};

}  // namespace

PerformanceCounter& SystemPerformanceCounter() {
    static QueryPerformanceCounterSource counter;
    return counter;
}

}  // namespace ostravine
