// The interleaved schedule of "Benchmark All" and the short runs of the
// precise view: the runs of all candidates alternate round by round, so that
// a burst of other work falls on all of them alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Decisions.h"
#include "benchmark/Progress.h"
#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"
#include "benchmark/Timings.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

struct ScheduledCandidate {
    std::string Precision;  // the precision word
    std::string Name;       // the item text
    CandidateRunner Run;
    std::optional<KernelExtent> Extent;
};

// What watches a round for the host's disturbance (Decisions.h): the
// system's steal time and x87 probe, or a test's script.
class HostWatch {
public:
    virtual ~HostWatch() = default;
    virtual void BeginRound() = 0;
    virtual RoundCheck EndRound() = 0;
    // The best probe of the program so far; 0 when none.
    virtual double BestProbeNs() = 0;
};
// Steal time (Linux) and a fixed probe timed on the system's counter.
HostWatch& SystemHostWatch();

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
inline constexpr double DisturbedBudgetSeconds = 1.0;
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

// The short runs of the precise view: enough rounds for every candidate in
// the log to have `wanted` short runs of each variant. A round measures the
// clock cycle, then gives every candidate, the reference candidate, the
// floor and the empty candidate of its precision one plain and one aligned
// short run, precision by precision. A short run times the body copied
// (InlineBody.h) n and 2n times for throughput and for latency, after one
// called pass; a body that cannot be copied is timed in the called loop.
// Where the precision changes, SettlingRuns untimed runs come first. The
// steal time of the processor and a fixed probe of x87 loads and stores
// watch each round; a disturbed round is run again as JudgeRound says, and
// counted in the quality. A candidate whose short run fails takes part in
// no further round. Never changes a report figure.
inline constexpr int ShortRunsWanted = 31;
// Passes of each timed take of a loop: about a hundred microseconds; a
// Double or Single body's chain is some ten times its throughput, an
// Extended body's about the same.
inline constexpr std::int32_t ShortRunPasses = 150;
inline constexpr std::int32_t ShortRunLatencyPasses = 20;
inline constexpr std::int32_t ShortRunPassesExtended = 15;
// Takes of each loop in a short run, the fastest kept.
inline constexpr int ShortRunTakes = 3;
std::int32_t ShortRunPassesOf(const std::string& precision);
std::int32_t ShortRunLatencyPassesOf(const std::string& precision);
// Untimed short runs of the first candidate of a precision after runs of another.
inline constexpr int SettlingRuns = 3;
void CollectShortRuns(TimingLog& log, PerformanceCounter& counter, RunQuality& quality, ProgressSink& progress,
                      int wanted = ShortRunsWanted, HostWatch& watch = SystemHostWatch());
// The largest number of short runs any series of the log has.
int MostShortRuns(const TimingLog& log);

// What to tell the user when figures made between two tallies rest on runs
// that stayed short of the processor after every repeat; empty when none do.
std::string BusyNotice(const RunQuality& before, const RunQuality& after);

}  // namespace ostravine
