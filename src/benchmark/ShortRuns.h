// The short runs of the precise view: rounds in which the runs of all
// candidates alternate, so that a burst of other work falls on all alike.
#pragma once

#include <cstdint>
#include <string>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Progress.h"
#include "benchmark/RoundWatch.h"
#include "benchmark/Timings.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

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
// Further takes of a kind's two loops while they leave the body no time,
// which only a host that slowed every take of the n loop can do.
inline constexpr int ShortRunExtraTakes = 6;
std::int32_t ShortRunPassesOf(const std::string& precision);
std::int32_t ShortRunLatencyPassesOf(const std::string& precision);
// Untimed short runs of the first candidate of a precision after runs of another.
inline constexpr int SettlingRuns = 3;
void CollectShortRuns(TimingLog& log, PerformanceCounter& counter, RunQuality& quality, ProgressSink& progress,
                      int wanted = ShortRunsWanted, HostWatch& watch = SystemHostWatch());
// The largest number of short runs any series of the log has.
int MostShortRuns(const TimingLog& log);

}  // namespace ostravine
