// A performance counter that replays a script of readings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/PerformanceCounter.h"

namespace ostravine {

class ScriptedCounter final : public PerformanceCounter {
public:
    using Readings = std::vector<std::optional<std::int64_t>>;

    // A reading without a value is a failing read.
    ScriptedCounter(std::optional<std::int64_t> frequency, Readings readings)
        : frequency_(frequency), readings_(std::move(readings)) {}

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

    bool QueryFrequency(std::int64_t& ticksPerSecond) override {
        ++frequencyQueries;
        if (!frequency_) return false;
        ticksPerSecond = *frequency_;
        return true;
    }

    bool QueryCounter(std::int64_t& ticks) override {
        ++counterReads;
        if (next_ == readings_.size()) return false;
        const std::optional<std::int64_t> reading = readings_[next_++];
        if (!reading) return false;
        ticks = *reading;
        return true;
    }

    int frequencyQueries = 0;
    int counterReads = 0;

private:
    std::optional<std::int64_t> frequency_;
    Readings readings_;
    std::size_t next_ = 0;
};

}  // namespace ostravine
