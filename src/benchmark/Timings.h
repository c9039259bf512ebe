// Every timed run since the program started, by precision, candidate and
// variant: what the precise view and the export are made of.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/BenchmarkRun.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

enum class BenchVariant { Plain, Aligned };
inline constexpr BenchVariant BenchVariants[] = {BenchVariant::Plain, BenchVariant::Aligned};
const char* VariantWord(BenchVariant variant);  // "plain", "aligned"

// The name under which the empty candidate, the loop's own cost, is logged.
inline constexpr const char* LoopCostName = "(loop)";
// The name of a precision's floor: a body of the candidates' loads and
// stores without their arithmetic.
inline constexpr const char* FloorName = "(floor)";
// A candidate as the progress of a run names it.
inline std::string StepText(const std::string& precision, const std::string& name) {
    return precision + " " + (name == LoopCostName ? std::string("empty candidate") : name);
}

// One kept run, per candidate call. A short run of a copied body gives the
// body's throughput as NsPerCall (the loop's cost cancelled), its latency,
// and what the loop of n copies cost beside it per record.
struct RunSample {
    double NsPerCall = 0;
    double CpuNsPerCall = -1;  // negative: unknown
    std::int64_t Calls = 0;
    bool Busy = false;
    double LatencyNs = -1;  // negative: not measured (a called body)
    double LoopNs = 0;
    int Round = -1;       // the short round it belongs to
    bool Called = false;  // timed in the called loop, its call and loop included
    bool NoTime = false;  // the loops left the body no time, even after more takes
    // What one tick of the counter is worth in the body's figure, in ns.
    double ResolutionNs = 0;
};

// What a round of short runs measured beside the candidates.
struct ShortRound {
    double NsPerCycle = 0;
    std::int64_t StealTicks = -1;  // grown during the round; negative: unknown
    double ProbeCycles = 0;
    int Repeats = 0;         // attempts run again before this one was kept
    bool Disturbed = false;  // kept although still disturbed
};

RunSample SampleOf(const TimedRun& run, std::int64_t ticksPerSecond, std::int32_t passes);

// One timed run of a candidate over one variant's arrays: the candidate made
// current for the run (and the previous one put back), under the fault
// guard, with the control registers restored afterwards.
using CandidateRunner = std::function<TimedRun(BenchVariant variant, std::int32_t passes, PerformanceCounter& counter,
                                               std::int64_t ticksPerSecond, RunQuality& quality)>;

template <class P>
CandidateRunner RunnerOf(typename P::Function routine);

struct TimedCandidate {
    std::string Precision;  // the precision word
    std::string Name;       // the item text, or LoopCostName
    CandidateRunner Run;
    std::optional<KernelExtent> Extent;
    bool LoopCost = false;
    bool Failed = false;  // a short run failed: it takes part in no further one
    bool Floor = false;   // the precision's floor body, no candidate
};

struct TimingSeries {
    std::string Precision;
    std::string Name;
    BenchVariant Variant = BenchVariant::Plain;
    std::vector<RunSample> ReportRuns;  // the runs behind the report's figures
    std::vector<RunSample> ShortRuns;   // the precise view's
};

class TimingLog {
public:
    // Remembers a candidate as timed; the first record of a name stays.
    TimedCandidate& Remember(TimedCandidate candidate);
    TimingSeries& Series(const std::string& precision, const std::string& name, BenchVariant variant);
    const TimingSeries* FindSeries(const std::string& precision, const std::string& name, BenchVariant variant) const;

    std::vector<TimedCandidate>& Candidates() { return candidates_; }
    const std::vector<TimedCandidate>& Candidates() const { return candidates_; }
    const std::vector<TimingSeries>& AllSeries() const { return series_; }

    // Nanoseconds per core clock cycle, one sample per round of short runs.
    std::vector<double> NsPerCycle;
    // The kept rounds of short runs, in order; a sample's Round indexes it.
    std::vector<ShortRound> Rounds;

private:
    std::vector<TimedCandidate> candidates_;
    std::vector<TimingSeries> series_;
};

// The process-wide log.
TimingLog& Timings();

// Logs the report runs of a candidate of P, and the candidate itself.
template <class P>
void LogReportRuns(TimingLog& log, const std::string& name, typename P::Function routine, const SubBenchmarkRuns& plain,
                   const SubBenchmarkRuns& aligned);

}  // namespace ostravine
