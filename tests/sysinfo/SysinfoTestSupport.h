// Recorded processors and scripted machine services for the sysinfo tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScriptedCounter.h"
#include "platform/Errors.h"
#include "sysinfo/SystemInfo.h"

namespace ostravine::testing {

inline std::string FixturePath(const std::string& name) { return std::string(OSTRAVINE_CPUID_FIXTURES) + "/" + name; }

inline RecordedCpuidSource Fixture(const std::string& name) { return RecordedCpuidSource::FromFile(FixturePath(name)); }

inline RecordedCpuidSource Dump(const std::string& lines) {
    std::istringstream stream(lines);
    return RecordedCpuidSource(stream);
}

// The three brand-string lines of a dump for the given text (at most 48
// characters; the rest of the 48 bytes is zeros).
inline std::string BrandLines(const std::string& brand) {
    std::string bytes = brand;
    bytes.resize(48, '\0');
    std::string lines;
    for (int leaf = 0; leaf < 3; ++leaf) {
        char line[64];
        std::uint32_t registers[4];
        for (int r = 0; r < 4; ++r) {
            registers[r] = 0;
            for (int i = 3; i >= 0; --i)
                registers[r] = (registers[r] << 8) | static_cast<unsigned char>(bytes[16 * leaf + 4 * r + i]);
        }
        std::snprintf(line, sizeof line, "CPUID %08X: %08X-%08X-%08X-%08X\n", 0x80000002u + leaf, registers[0],
                      registers[1], registers[2], registers[3]);
        lines += line;
    }
    return lines;
}

// Replays a recording and notes every (leaf, sub-leaf) asked for.
class LoggingCpuidSource : public CpuidSource {
public:
    explicit LoggingCpuidSource(CpuidSource& inner) : inner_(inner) {}
    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override {
        queries.emplace_back(leaf, subLeaf);
        return inner_.Query(leaf, subLeaf);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;

private:
    CpuidSource& inner_;
};

// A processor that must not be asked at all.
class ForbiddenCpuidSource : public CpuidSource {
public:
    CpuidResult Query(std::uint32_t leaf, std::uint32_t) override {
        ADD_FAILURE() << "CPUID leaf " << std::hex << leaf << " queried";
        return {};
    }
};

// The machine at hand, scripted: a recorded processor, an already measured
// clock, a processor count and the APIC IDs that pinned threads would see.
struct ScriptedMachine {
    explicit ScriptedMachine(CpuidSource& source, std::uint32_t processors = 1, double clockHz = 2000.0e6)
        : cpuid(source), counter(ScriptedCounter::Stepping(1000, 0, 1)), processorCount(processors) {
        clock.CachedClockHz = clockHz;
        clock.ClockMeasured = true;
    }

    DescriptionServices Services() {
        return DescriptionServices{
            .Cpuid = cpuid,
            .Counter = counter,
            .TimeStampCounter = [] { return std::uint64_t{0}; },
            .ProcessorCount = [this] { return processorCount; },
            .ApicIdsOfProcessors =
                [this](std::uint32_t n) {
                    threadTests.push_back(n);
                    if (failThreads) throw OsError(11);
                    std::vector<std::uint32_t> ids(apicIds);
                    ids.resize(n);
                    return ids;
                },
            .Clock = clock,
        };
    }

    CpuidSource& cpuid;
    ScriptedCounter counter;
    ClockCache clock;
    std::uint32_t processorCount;
    std::vector<std::uint32_t> apicIds;
    std::vector<std::uint32_t> threadTests;  // the n of every thread test run
    bool failThreads = false;
};

}  // namespace ostravine::testing
