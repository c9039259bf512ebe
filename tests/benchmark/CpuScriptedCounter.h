// A counter whose wall readings and thread processor times both follow a script.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/PerformanceCounter.h"

namespace ostravine {

class CpuScriptedCounter final : public PerformanceCounter {
public:
    struct Run {
        std::int64_t wallTicks;
        std::int64_t cpuNanoseconds;  // negative: the processor time cannot be read
    };

    // Frequency 1e9: a tick is a nanosecond.
    explicit CpuScriptedCounter(std::vector<Run> runs) : runs_(std::move(runs)) {}

    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        ticksPerSecond = 1'000'000'000;
        return true;
    }

    // Each run reads the processor time, the counter, the counter, the processor time.
    bool QueryCounter(std::int64_t& ticks) override {
        if (next_ >= runs_.size()) throw std::logic_error("more runs than scripted");
        if (!counterStarted_) {
            counterStarted_ = true;
            ticks = wall_;
        } else {
            counterStarted_ = false;
            wall_ += runs_[next_].wallTicks;
            ticks = wall_;
        }
        return true;
    }

    bool QueryThreadCpuTime(std::int64_t& nanoseconds) override {
        if (next_ >= runs_.size()) throw std::logic_error("more runs than scripted");
        const Run& run = runs_[next_];
        if (run.cpuNanoseconds < 0) {
            if (cpuStarted_) ++next_;
            cpuStarted_ = !cpuStarted_;
            return false;
        }
        if (!cpuStarted_) {
            cpuStarted_ = true;
            nanoseconds = cpu_;
        } else {
            cpuStarted_ = false;
            cpu_ += run.cpuNanoseconds;
            nanoseconds = cpu_;
            ++next_;
        }
        return true;
    }

    std::size_t RunsUsed() const { return next_; }

private:
    std::vector<Run> runs_;
    std::size_t next_ = 0;
    std::int64_t wall_ = 1000;
    std::int64_t cpu_ = 5000;
    bool counterStarted_ = false;
    bool cpuStarted_ = false;
};

}  // namespace ostravine
