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
    // The best probe of the program so far; 0 when none.
    virtual double BestProbeNs() = 0;
};
// Steal time (Linux) and a fixed probe timed on the system's counter.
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
        const double best = watch.BestProbeNs();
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
        if (verdict == RoundVerdict::KeepDisturbed) {
            ++quality.StayedDisturbed;
            return {verdict, check};
        }
        repeatedSeconds += seconds;
    }
}

// What to tell the user when figures made between two tallies rest on runs
// that stayed short of the processor after every repeat; empty when none do.
std::string BusyNotice(const RunQuality& before, const RunQuality& after);

}  // namespace ostravine
