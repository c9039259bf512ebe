// The interleaved schedule of "Benchmark All": the runs of all candidates
// alternate round by round, so that a burst of other work falls on all of
// them alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Progress.h"
#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"
#include "benchmark/RoundWatch.h"
#include "benchmark/Timings.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

struct ScheduledCandidate {
    std::string Precision;  // the precision word
    std::string Name;       // the item text
    CandidateRunner Run;
    std::optional<KernelExtent> Extent;
};

// Every candidate of the three lists, Extended, Double, Single, each list in item order.
std::vector<ScheduledCandidate> AllCandidates();

// A candidate's two figures as the report shows them, or its failure.
struct CandidateFigures {
    bool Failed = false;
    std::int32_t Plain = 0;
    std::int32_t Aligned = 0;
};

// BenchRuns rounds; in each, every candidate that has not failed gets one
// plain and then one aligned run of BenchRepeats + 1 passes. A figure is the
// fastest of a candidate's BenchRuns runs of a variant, scaled as
// RunSubBenchmark scales it. A candidate whose run fails (a fault, a counter
// that fails or runs backwards) is failed and runs no more; a frequency that
// cannot be had fails them all. The runs are logged. A candidate's turn in a
// round (its plain and aligned run) is watched as a round of short runs is:
// a turn that the host disturbed is run again as JudgeRound says, while the
// repeats of the whole schedule take at most DisturbedBudgetSeconds.
std::vector<CandidateFigures> RunInterleaved(const std::vector<ScheduledCandidate>& candidates,
                                             PerformanceCounter& counter, RunQuality& quality, TimingLog& log,
                                             ProgressSink& progress, HostWatch& watch = SystemHostWatch());

// What the driver of P does with a result, for figures measured elsewhere:
// on success showRuntime gets the sum and the report the result line,
// followed by GroupByPrecision, SortByRuntime and UpdateMaxSpread; on a
// failure (also one of those three) the failure line. Never throws.
template <class P>
void RecordFigures(const std::string& name, const CandidateFigures& figures, ReportLines& report,
                   SpreadDisplay& display, const std::function<void(const std::string&)>& showRuntime);

}  // namespace ostravine
