// The timings as JSON in the format that Google Benchmark writes (so that its
// comparison tool compares two runs of the workbench) and as CSV.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/PreciseFigures.h"
#include "benchmark/Timings.h"

namespace ostravine {

// A cache level as the processor's CPUID reports it.
struct ExportedCache {
    std::string Type;  // "Data", "Instruction", "Unified"
    int Level = 0;
    long long Bytes = 0;
};

// What the export knows of the machine and the program; what is not known
// is left out of the file, never made up.
struct ExportContext {
    std::string Date;  // ISO 8601 with the offset of the time zone
    std::string HostName;
    std::string Executable;
    std::string ProcessorDescription;  // as in the result files' header
    int NumCpus = 0;                   // the processors of the process's affinity set
    std::vector<ExportedCache> Caches;
    std::vector<double> LoadAverage;  // 1, 5 and 15 minutes; empty when unknown
    std::optional<bool> CpuScaling;   // the system's frequency governor is not "performance"
    std::string BuildType;            // "release" or "debug", of this build
    std::string ProgramVersion;       // "1.2.0"
    std::string Abi;                  // "x86-64 System V", "i386", "x86-64 Windows"
};

// ISO 8601 of a local time with its offset from UTC, "2026-12-22T10:41:05+01:00",
// the offset taken from the same moment broken down in both.
std::string IsoDateWithOffset(const std::tm& local, const std::tm& utc);

// The three averages of /proc/loadavg's text; nothing when it has not them.
std::vector<double> ParseLoadAverage(const std::string& text);

// One benchmark per candidate, precision and variant, named
// "Precision/Candidate/variant" (the empty candidate as "EmptyCandidate",
// the floor as "Floor"), each saying whether its body was "copied" or
// "called" ("body"): every short round as a repetition (real_time: the
// throughput in wall ns per call, as the table shows it, for the empty
// candidate the loop's own cost; cpu_time: the same in the thread's
// processor time; cycles_per_call: the throughput in core cycles), then the
// mean, median, stddev, min and cv (the coefficient of variation, stddev
// over mean, as a fraction with the unit "percentage") aggregates. Beside each, per pass of the 1000
// records ("figure_unit" says which), "/throughput" and "/latency" in ns and
// "/throughput_cycles" and "/latency_cycles" in core cycles: a whole-number
// print of them keeps three digits for every candidate, and the cycles
// compare the code of two launches whatever the clock did. The context's
// mhz_per_cpu is the measured core clock.
std::string TimingsAsJson(const TimingLog& log, const PreciseReport& report, const ExportContext& context);

// One line per figure of the report, with a header line; numbers with a
// decimal point whatever the regional settings. The first seventeen columns
// are those of before, the throughput in the place of the net figures.
std::string TimingsAsCsv(const PreciseReport& report);

// Text of a number that machines read back: shortest round-trip form, a
// decimal point, no grouping.
std::string MachineNumber(double value);

}  // namespace ostravine
