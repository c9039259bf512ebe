#include "benchmark/Schedule.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <limits>
#include <memory>
#include <optional>

#include "benchmark/CoreClock.h"
#include "benchmark/InlineBody.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

extern "C" {
void KERNEL_CC LoopCostEmpty_Extended(const ostravine::TComplexExtended&, const ostravine::TComplexExtended&,
                                      ostravine::TComplexExtended&);
void KERNEL_CC LoopCostEmpty_Double(const ostravine::TComplexDouble&, const ostravine::TComplexDouble&,
                                    ostravine::TComplexDouble&);
void KERNEL_CC LoopCostEmpty_Single(const ostravine::TComplexSingle&, const ostravine::TComplexSingle&,
                                    ostravine::TComplexSingle&);
}

namespace ostravine {

namespace {

template <class P>
void AppendCandidatesOf(std::vector<ScheduledCandidate>& candidates) {
    for (const auto& entry : P::Candidates) {
        candidates.push_back({P::Word, entry.ItemText, RunnerOf<P>(entry.Routine), KernelExtentOf(entry.Routine)});
    }
}

// The empty candidate of each precision, whose short runs are the loop's own cost.
template <class P>
extern const typename P::Function LoopCostEmpty;
template <>
constexpr ExtendedPrecision::Function LoopCostEmpty<ExtendedPrecision> = &LoopCostEmpty_Extended;
template <>
constexpr DoublePrecision::Function LoopCostEmpty<DoublePrecision> = &LoopCostEmpty_Double;
template <>
constexpr SinglePrecision::Function LoopCostEmpty<SinglePrecision> = &LoopCostEmpty_Single;

TimedCandidate LoopCostOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) {
        const typename P::Function empty = LoopCostEmpty<P>;
        return TimedCandidate{P::Word, LoopCostName, RunnerOf<P>(empty), KernelExtentOf(empty), true, false};
    });
}

// Where the records of a precision and variant lie, for a copied body.
struct RecordsInPlace {
    const void* X;
    const void* Y;
    void* Z;
    std::size_t Stride;
};

template <class P>
RecordsInPlace RecordsOf(BenchVariant variant) {
    const BenchmarkDataSets& sets = ExistingDataSets();
    const auto arrays = variant == BenchVariant::Plain ? sets.Plain<P>() : sets.Aligned<P>();
    return {arrays.X, arrays.Y, arrays.Z, sizeof(typename P::Record)};
}

RecordsInPlace RecordsOf(const std::string& precision, BenchVariant variant) {
    return WithPrecisionOfWord(precision, [variant]<class P>(std::type_identity<P>) { return RecordsOf<P>(variant); });
}

std::optional<std::size_t> CopyableBody(const TimedCandidate& candidate) {
    if (!InlineBodiesSupported() || !candidate.Extent) return std::nullopt;
    return CopyableBodyBytes(reinterpret_cast<const unsigned char*>(candidate.Extent->Entry), candidate.Extent->Bytes);
}

// A short run of a copied body. One called pass comes first, under the
// fault guard: a body that faults on these records under these settings
// does so there, where the fault is told, and never inside its copies,
// which have no unwind information. The copies then run what that pass ran.
TimedRun RunCopied(const TimedCandidate& candidate, const InlineBodyLoop& loop, BenchVariant variant,
                   PerformanceCounter& counter, std::int64_t ticksPerSecond, RunQuality& quality) {
    RunQuality untallied;
    candidate.Run(variant, 1, counter, ticksPerSecond, untallied);
    const RecordsInPlace records = RecordsOf(candidate.Precision, variant);
    const ControlStateRestorer restorer;
    return RunGuarded([&] {
        return RunTimedPasses(
            [&] {
                for (std::int32_t pass = 0; pass < ShortRunPasses; ++pass) loop.Pass(records.X, records.Y, records.Z);
            },
            counter, ticksPerSecond, quality);
    });
}

std::string StepText(const std::string& precision, const std::string& name) {
    return precision + " " + (name == LoopCostName ? std::string("empty candidate") : name);
}

}  // namespace

std::vector<ScheduledCandidate> AllCandidates() {
    std::vector<ScheduledCandidate> candidates;
    ForEachPrecision([&candidates]<class P>(std::type_identity<P>) { AppendCandidatesOf<P>(candidates); });
    return candidates;
}

std::vector<CandidateFigures> RunInterleaved(const std::vector<ScheduledCandidate>& candidates,
                                             PerformanceCounter& counter, RunQuality& quality, TimingLog& log,
                                             ProgressSink& progress) {
    std::vector<CandidateFigures> figures(candidates.size());
    std::int64_t frequency = 0;
    try {
        frequency = CounterFrequency(counter);
    } catch (const std::exception&) {
        for (CandidateFigures& figure : figures) figure.Failed = true;
        return figures;
    }
    constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::vector<std::array<std::int64_t, 2>> fastest(candidates.size(), {None, None});
    std::vector<std::array<bool, 2>> fastestBusy(candidates.size(), {false, false});
    std::vector<std::array<std::vector<RunSample>, 2>> samples(candidates.size());

    progress.Begin("Benchmark All", BenchRuns * static_cast<int>(candidates.size()));
    for (std::int32_t round = 0; round < BenchRuns; ++round) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            progress.Step(StepText(candidates[c].Precision, candidates[c].Name) + ", round " +
                          std::to_string(round + 1) + " of " + std::to_string(BenchRuns));
            if (figures[c].Failed) continue;
            try {
                for (std::size_t v = 0; v < 2; ++v) {
                    const TimedRun run = candidates[c].Run(BenchVariants[v], BenchRepeats + 1, counter, frequency, quality);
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
        showRuntime(std::to_string(std::int64_t{figures.Plain} + figures.Aligned));
        report.Add(BenchmarkResultLine::Of<P>(name, digit, BenchmarkTimes{figures.Plain, figures.Aligned}).Text());
        GroupByPrecision(report);
        SortByRuntime(report);
        UpdateMaxSpread(report, display);
    } catch (...) {
        report.Add(BenchmarkResultLine::Of<P>(name, digit, std::nullopt).Text());
    }
}

int MostShortRuns(const TimingLog& log) {
    std::size_t most = 0;
    for (const TimingSeries& series : log.AllSeries()) most = std::max(most, series.ShortRuns.size());
    return static_cast<int>(most);
}

void CollectShortRuns(TimingLog& log, PerformanceCounter& counter, RunQuality& quality, ProgressSink& progress,
                      int wanted) {
    // The empty candidate of every precision that has a timed candidate.
    std::vector<std::string> precisions;
    for (const TimedCandidate& candidate : log.Candidates()) {
        if (!candidate.LoopCost &&
            std::find(precisions.begin(), precisions.end(), candidate.Precision) == precisions.end()) {
            precisions.push_back(candidate.Precision);
        }
    }
    for (const std::string& precision : precisions) log.Remember(LoopCostOf(precision));

    int rounds = 0;
    for (const TimedCandidate& candidate : log.Candidates()) {
        if (candidate.Failed) continue;
        for (BenchVariant variant : BenchVariants) {
            const TimingSeries* series = log.FindSeries(candidate.Precision, candidate.Name, variant);
            const int have = series == nullptr ? 0 : static_cast<int>(series->ShortRuns.size());
            rounds = std::max(rounds, wanted - have);
        }
    }
    if (rounds == 0) return;
    const std::int64_t frequency = CounterFrequency(counter);

    // A precision's candidates and its empty one all run as copied bodies,
    // or all in the called loop when one of them cannot be copied, so that
    // what is subtracted was measured the same way.
    std::vector<std::string> called;
    for (const TimedCandidate& candidate : log.Candidates()) {
        if (!candidate.Failed && !CopyableBody(candidate) &&
            std::find(called.begin(), called.end(), candidate.Precision) == called.end()) {
            called.push_back(candidate.Precision);
        }
    }
    std::vector<std::unique_ptr<InlineBodyLoop>> copies(log.Candidates().size());
    try {
        for (std::size_t c = 0; c < copies.size(); ++c) {
            const TimedCandidate& candidate = log.Candidates()[c];
            if (candidate.Failed || std::find(called.begin(), called.end(), candidate.Precision) != called.end()) {
                continue;
            }
            copies[c] = std::make_unique<InlineBodyLoop>(
                reinterpret_cast<const unsigned char*>(candidate.Extent->Entry), *CopyableBody(candidate),
                RecordsOf(candidate.Precision, BenchVariant::Plain).Stride);
        }
    } catch (const std::exception&) {
        // Without memory for the copies every precision keeps the called loop.
        for (auto& copy : copies) copy.reset();
    }

    progress.Begin("Precise view", rounds * static_cast<int>(log.Candidates().size()));
    const auto runOf = [&](std::size_t c, BenchVariant variant, RunQuality& tally) {
        return copies[c] ? RunCopied(log.Candidates()[c], *copies[c], variant, counter, frequency, tally)
                         : log.Candidates()[c].Run(variant, ShortRunPasses, counter, frequency, tally);
    };
    std::string settled;
    for (int round = 0; round < rounds; ++round) {
        log.NsPerCycle.push_back(MeasureNsPerCycle(counter));
        for (std::size_t c = 0; c < copies.size(); ++c) {
            TimedCandidate& candidate = log.Candidates()[c];
            progress.Step(StepText(candidate.Precision, candidate.Name) + ", short run " + std::to_string(round + 1) +
                          " of " + std::to_string(rounds));
            if (candidate.Failed) continue;
            try {
                if (candidate.Precision != settled) {
                    // After another precision's runs the first few Double
                    // runs here came out up to 1.3 cycles per body slower
                    // for some milliseconds (Extended before them); untimed
                    // runs of the new precision wait that out.
                    RunQuality untallied;
                    for (int run = 0; run < SettlingRuns; ++run) runOf(c, BenchVariant::Plain, untallied);
                    settled = candidate.Precision;
                }
                for (BenchVariant variant : BenchVariants) {
                    const TimedRun run = runOf(c, variant, quality);
                    log.Series(candidate.Precision, candidate.Name, variant)
                        .ShortRuns.push_back(SampleOf(run, frequency, ShortRunPasses));
                }
            } catch (...) {
                candidate.Failed = true;
            }
        }
    }
    progress.End();
    for (const TimingSeries& series : log.AllSeries()) {
        const auto busy = std::count_if(series.ShortRuns.begin(), series.ShortRuns.end(),
                                        [](const RunSample& sample) { return sample.Busy; });
        if (busy * 4 > static_cast<std::ptrdiff_t>(series.ShortRuns.size())) ++quality.BusyFigures;
    }
}

#define OSTRAVINE_INSTANTIATE(P)                                                                          \
    template void RecordFigures<P>(const std::string&, const CandidateFigures&, ReportLines&, SpreadDisplay&, \
                                   const std::function<void(const std::string&)>&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_INSTANTIATE)
#undef OSTRAVINE_INSTANTIATE

std::string BusyNotice(const RunQuality& before, const RunQuality& after) {
    const int figures = after.BusyFigures - before.BusyFigures;
    if (figures <= 0) return {};
    const int busy = after.StayedBusy - before.StayedBusy;
    const int runs = after.Runs - before.Runs;
    return "The machine was busy: " + std::to_string(figures) + (figures == 1 ? " figure rests" : " figures rest") +
           " on timed runs that had the processor for less than " + std::to_string(MinimumCpuSharePercent) +
           " % of their time even when repeated (" +
           std::to_string(busy) + " of " + std::to_string(runs) +
           " runs). The figures are written but may be too slow; run again when the machine is quiet.";
}

}  // namespace ostravine
