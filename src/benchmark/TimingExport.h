// The timings as JSON in the format that Google Benchmark writes (so that its
// comparison tool compares two runs of the workbench) and as CSV.
#pragma once

#include <string>

#include "benchmark/PreciseFigures.h"
#include "benchmark/Timings.h"

namespace ostravine {

struct ExportContext {
    std::string Date;                  // ISO 8601
    std::string HostName;
    std::string Executable;
    std::string ProcessorDescription;  // as in the result files' header
    int NumCpus = 0;
};

// One benchmark per candidate, precision and variant, named
// "Precision/Candidate/variant" (the empty candidate as "EmptyCandidate"):
// every short run as a repetition (real_time: wall ns per call; cpu_time:
// the thread's processor ns per call), then the mean, median, stddev and min
// aggregates. The context's mhz_per_cpu is the measured core clock.
std::string TimingsAsJson(const TimingLog& log, const PreciseReport& report, const ExportContext& context);

// One line per figure of the report, with a header line; numbers with a
// decimal point whatever the regional settings.
std::string TimingsAsCsv(const PreciseReport& report);

// Text of a number that machines read back: shortest round-trip form, a
// decimal point, no grouping.
std::string MachineNumber(double value);

}  // namespace ostravine
