// The timings as JSON in the format that Google Benchmark writes (so that its
// comparison tool compares two runs of the workbench) and as CSV.
#pragma once

#include <string>

#include "benchmark/PreciseFigures.h"
#include "benchmark/Timings.h"

namespace ostravine {

struct ExportContext {
    std::string Date;  // ISO 8601
    std::string HostName;
    std::string Executable;
    std::string ProcessorDescription;  // as in the result files' header
    int NumCpus = 0;
};

// One benchmark per candidate, precision and variant, named
// "Precision/Candidate/variant" (the empty candidate as "EmptyCandidate",
// the floor as "Floor"): every short round as a repetition (real_time: the
// throughput in wall ns per call, as the table shows it, for the empty
// candidate the loop's own cost; cpu_time: the same in the thread's
// processor time; cycles_per_call: the throughput in core cycles), then the
// mean, median, stddev and min aggregates. Beside each, per pass of the 1000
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
