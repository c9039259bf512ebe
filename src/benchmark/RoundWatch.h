// What watches a round of timed runs for the host's disturbance, how a
// disturbed round is run again, and what the user is told of it.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Decisions.h"

namespace ostravine {

// What watches a round for the host's disturbance (Decisions.h): the
// system's steal time and x87 probe, or a test's script.
class HostWatch {
public:
    virtual ~HostWatch() = default;
    virtual void BeginRound() = 0;
    virtual RoundCheck EndRound() = 0;
    // The best probe of the program so far, in core cycles; 0 when none.
    virtual double BestProbeCycles() = 0;
};
// Involuntary context switches and steal time (Linux) and a fixed probe
// timed on the system's counter, in cycles of the clock measured beside it.
HostWatch& SystemHostWatch();

// The repeats of disturbed rounds take at most this long in one schedule.
inline constexpr double DisturbedBudgetSeconds = 1.0;

// Runs `attempt` until the watch finds it undisturbed, or JudgeRound or the
// budget stop the repeats; counts what was disturbed. Returns the verdict
// on the attempt kept and what the watch saw of it.
template <class Attempt>
std::pair<RoundVerdict, RoundCheck> Watched(HostWatch& watch, RunQuality& quality, double& repeatedSeconds,
                                            Attempt attempt) {
    for (int repeats = 0;; ++repeats) {
        const double best = watch.BestProbeCycles();
        // The budget is kept on a clock of its own: the counter that times
        // the candidates may be a test's script.
        const auto start = std::chrono::steady_clock::now();
        watch.BeginRound();
        attempt(repeats);
        const RoundCheck check = watch.EndRound();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool withinBudget = repeatedSeconds + seconds <= DisturbedBudgetSeconds;
        const RoundVerdict verdict = JudgeRound(check, best, repeats, withinBudget ? RoundRepeats : repeats);
        if (verdict == RoundVerdict::Keep) return {verdict, check};
        ++quality.DisturbedRounds;
        switch (DisturbanceOf(check, best)) {
            case Disturbance::Competitor: ++quality.DisturbedByCompetitor; break;
            case Disturbance::Steal: ++quality.DisturbedBySteal; break;
            case Disturbance::SlowProbe:
            case Disturbance::None: ++quality.DisturbedByProbe; break;
        }
        if (verdict == RoundVerdict::KeepDisturbed) {
            ++quality.StayedDisturbed;
            return {verdict, check};
        }
        repeatedSeconds += seconds;
    }
}

// A clock that moved by more than this over the short runs is told.
inline constexpr double ClockChangeLimit = 1.05;

// What to tell the user of the runs between two tallies: figures that rest
// on runs that stayed short of the processor after every repeat, or on
// short runs that left the body no time; rounds that were disturbed, by
// what; and a core clock that moved over the short runs, with its range.
// Empty when there is nothing to tell.
std::string BusyNotice(const RunQuality& before, const RunQuality& after);

}  // namespace ostravine
