/*
 * Times the candidates in alternating rounds and turns the outcome into report lines.
 * AllCandidates builds the list, RunInterleaved keeps the fastest run of each variant along with
 * the samples, and RecordFigures enters one candidate's figures, or its failure, in the report.
 * Figures come back in the order of the candidates passed in, because the working arrays share the
 * candidate's index.
 */
#include "benchmark/Schedule.h"

#include <array>
#include <exception>
#include <limits>
#include <stdexcept>

namespace ostravine {

namespace {

template <class P>
void AppendCandidatesOf(std::vector<ScheduledCandidate>& candidates) {
    for (const auto& entry : P::Candidates) {
        candidates.push_back({P::Word, entry.ItemText, RunnerOf<P>(entry.Routine), KernelExtentOf(entry.Routine)});
    }
}

}  // namespace

std::vector<ScheduledCandidate> AllCandidates() {
    std::vector<ScheduledCandidate> candidates;
    ForEachPrecision([&candidates]<class P>(std::type_identity<P>) { AppendCandidatesOf<P>(candidates); });
    return candidates;
}

std::vector<CandidateFigures> RunInterleaved(const std::vector<ScheduledCandidate>& candidates,
                                             PerformanceCounter& counter, RunQuality& quality, TimingLog& log,
                                             ProgressSink& progress, HostWatch& watch) {
    std::vector<CandidateFigures> figures(candidates.size());
    std::int64_t frequency = 0;
    try {
        frequency = CounterFrequency(counter);
    } catch (const std::exception&) {
        for (CandidateFigures& figure : figures) figure.Failed = true;
        return figures;
    }
    // Starts above any real tick count, so a candidate's first run replaces it.
    constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::vector<std::array<std::int64_t, 2>> fastest(candidates.size(), {None, None});
    std::vector<std::array<bool, 2>> fastestBusy(candidates.size(), {false, false});
    std::vector<std::array<std::vector<RunSample>, 2>> samples(candidates.size());

    // Lives outside both loops because Watched adds to it: the budget for repeats is shared by all
    // turns, not renewed each round.
    double repeatedSeconds = 0;
    progress.Begin("Benchmark All", BenchRuns * static_cast<int>(candidates.size()));
    for (std::int32_t round = 0; round < BenchRuns; ++round) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            // Announced before the check for failure, so skipped turns still count and the display
            // reaches its full number of steps.
            progress.Step(StepText(candidates[c].Precision, candidates[c].Name) + ", round " +
                          std::to_string(round + 1) + " of " + std::to_string(BenchRuns));
            if (figures[c].Failed) continue;
            try {
                // A candidate's turn in the round is watched for the host's
                // disturbance and run again as JudgeRound says.
                TimedRun runs[2];
                // Each attempt overwrites both runs, so only the attempt that was kept reaches the
                // minimum and the samples below. A turn kept though disturbed is used like a quiet
                // one; the tally in quality records it.
                Watched(watch, quality, repeatedSeconds, [&](int) {
                    for (std::size_t v = 0; v < 2; ++v) {
                        runs[v] = candidates[c].Run(BenchVariants[v], BenchRepeats + 1, counter, frequency, quality);
                    }
                });
                for (std::size_t v = 0; v < 2; ++v) {
                    const TimedRun& run = runs[v];
                    // The busy flag travels with the fastest run: a slower busy run does not mark
                    // the figure, and on a tie the earlier run's flag stays.
                    if (run.Ticks < fastest[c][v]) {
                        fastest[c][v] = run.Ticks;
                        fastestBusy[c][v] = run.Busy;
                    }
                    samples[c][v].push_back(SampleOf(run, frequency, BenchRepeats + 1));
                }
            } catch (...) {
                // The failure's message stays here, as in the driver.
                figures[c].Failed = true;
            }
        }
    }
    progress.End();

    for (std::size_t c = 0; c < candidates.size(); ++c) {
        // Samples that a candidate gathered before it failed are dropped here, so the log gets
        // nothing from it.
        if (figures[c].Failed) continue;
        figures[c].Plain = ScaledRunTime(fastest[c][0], frequency);
        figures[c].Aligned = ScaledRunTime(fastest[c][1], frequency);
        quality.BusyFigures += int{fastestBusy[c][0]} + int{fastestBusy[c][1]};
        log.Remember(TimedCandidate{candidates[c].Precision, candidates[c].Name, candidates[c].Run,
                                    candidates[c].Extent, false, false});
        for (std::size_t v = 0; v < 2; ++v) {
            auto& runs = log.Series(candidates[c].Precision, candidates[c].Name, BenchVariants[v]).ReportRuns;
            runs.insert(runs.end(), samples[c][v].begin(), samples[c][v].end());
        }
    }
    return figures;
}

template <class P>
void RecordFigures(const std::string& name, const CandidateFigures& figures, ReportLines& report,
                   SpreadDisplay& display, const std::function<void(const std::string&)>& showRuntime) {
    const char digit = AddressDigit(P::Current());
    try {
        if (figures.Failed) throw std::runtime_error("failed");
        // Widened before adding, since two 32-bit figures can overflow: 2000000000 twice gives
        // 4000000000, above the limit of 2147483647.
        showRuntime(std::to_string(std::int64_t{figures.Plain} + figures.Aligned));
        report.Add(BenchmarkResultLine::Of<P>(name, digit, BenchmarkTimes{figures.Plain, figures.Aligned}).Text());
        // Grouping must come first, because the sort exchanges only neighbours of equal precision:
        // with Double 5, Single 3, Double 4 it would move nothing.
        GroupByPrecision(report);
        SortByRuntime(report);
        UpdateMaxSpread(report, display);
    } catch (...) {
        report.Add(BenchmarkResultLine::Of<P>(name, digit, std::nullopt).Text());
    }
}

// The template's body is visible only here, so callers elsewhere link against these
// instantiations, one for each precision.
#define OSTRAVINE_INSTANTIATE(P)                                                                              \
    template void RecordFigures<P>(const std::string&, const CandidateFigures&, ReportLines&, SpreadDisplay&, \
                                   const std::function<void(const std::string&)>&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_INSTANTIATE)
#undef OSTRAVINE_INSTANTIATE

}  // namespace ostravine
