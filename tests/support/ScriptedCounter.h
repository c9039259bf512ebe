// A performance counter that replays a script, for every test of code that reads the clock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/PerformanceCounter.h"

namespace ostravine {

class ScriptedCounter final : public PerformanceCounter {
public:
    // A reading without a value is a failing read.
    using Readings = std::vector<std::optional<std::int64_t>>;

    // Counter readings from the script; every read past its end fails.
    ScriptedCounter(std::optional<std::int64_t> frequency, Readings readings)
        : frequency_(frequency), counter_(std::move(readings)) {}

    // Readings that start at start and rise by step on every read, without end.
    static ScriptedCounter Stepping(std::int64_t frequency, std::int64_t start, std::int64_t step) {
        ScriptedCounter counter(frequency, {});
        counter.next_ = start;
        counter.step_ = step;
        return counter;
    }

    // Start and stop readings that give the durations, runs one after the other.
    static Readings Durations(std::initializer_list<std::int64_t> durations) {
        Readings readings;
        std::int64_t now = 1000;
        for (std::int64_t duration : durations) {
            readings.push_back(now);
            readings.push_back(now + duration);
            now += duration + 17;
        }
        return readings;
    }

    // A timed run as the benchmark reads it: the thread's processor time,
    // the counter twice, the processor time again.
    struct Run {
        std::int64_t wallTicks;
        std::int64_t cpuNanoseconds;  // negative: the processor time cannot be read
    };

    // One tick a nanosecond. A read beyond the last run throws, so a run the
    // code should not have made fails the test instead of timing nothing.
    static ScriptedCounter OfRuns(const std::vector<Run>& runs) {
        ScriptedCounter counter(1'000'000'000, {});
        std::int64_t wall = 1000;
        std::int64_t cpu = 5000;
        for (const Run& run : runs) {
            counter.counter_.push_back(wall);
            wall += run.wallTicks;
            counter.counter_.push_back(wall);
            if (run.cpuNanoseconds < 0) {
                counter.cpu_.insert(counter.cpu_.end(), 2, std::nullopt);
                continue;
            }
            counter.cpu_.push_back(cpu);
            cpu += run.cpuNanoseconds;
            counter.cpu_.push_back(cpu);
        }
        counter.throwPastEnd_ = true;
        return counter;
    }

    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        ++frequencyQueries;
        if (failFrequency || !frequency_) return false;
        ticksPerSecond = *frequency_;
        return true;
    }

    bool QueryCounter(std::int64_t& ticks) override {
        ++counterReads;
        if (failCounterAfter >= 0 && counterReads > failCounterAfter) return false;
        if (step_) {
            ticks = next_;
            next_ += *step_;
            return true;
        }
        return Next(counter_, nextCounter_, ticks);
    }

    bool QueryThreadCpuTime(std::int64_t& nanoseconds) override {
        ++cpuReads_;
        return Next(cpu_, nextCpu_, nanoseconds);
    }

    // The runs of an OfRuns script that were taken in full.
    std::size_t RunsUsed() const { return cpuReads_ / 2; }

    bool failFrequency = false;
    int failCounterAfter = -1;  // reads that succeed before every later one fails; -1: none fails
    int frequencyQueries = 0;
    int counterReads = 0;

private:
    bool Next(const Readings& script, std::size_t& next, std::int64_t& value) {
        if (next == script.size()) {
            if (throwPastEnd_) throw std::logic_error("more runs than scripted");
            return false;
        }
        const std::optional<std::int64_t> reading = script[next++];
        if (!reading) return false;
        value = *reading;
        return true;
    }

    std::optional<std::int64_t> frequency_;
    Readings counter_;
    Readings cpu_;
    std::size_t nextCounter_ = 0;
    std::size_t nextCpu_ = 0;
    std::size_t cpuReads_ = 0;
    std::optional<std::int64_t> step_;
    std::int64_t next_ = 0;
    bool throwPastEnd_ = false;
};

}  // namespace ostravine
