#include "benchmark/Schedule.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <limits>
#include <memory>
#include <optional>

#include "benchmark/CoreClock.h"
#include "benchmark/Decisions.h"
#include "benchmark/InlineBody.h"
#include "platform/FaultGuard.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/StealTime.h"

namespace ostravine {

namespace {

template <class P>
void AppendCandidatesOf(std::vector<ScheduledCandidate>& candidates) {
    for (const auto& entry : P::Candidates) {
        candidates.push_back({P::Word, entry.ItemText, RunnerOf<P>(entry.Routine), KernelExtentOf(entry.Routine)});
    }
}

TimedCandidate LoopCostOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) {
        const typename P::Function empty = P::LoopCostEmpty;
        return TimedCandidate{P::Word, LoopCostName, RunnerOf<P>(empty), KernelExtentOf(empty), true, false};
    });
}

TimedCandidate FloorOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) {
        const typename P::Function floor = P::LoadStoreFloor;
        return TimedCandidate{P::Word, FloorName, RunnerOf<P>(floor), KernelExtentOf(floor), false, false, true};
    });
}

// The reference candidate of a precision as its list names it; nothing
// when the list does not hold it.
std::optional<TimedCandidate> ReferenceOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) -> std::optional<TimedCandidate> {
        for (const auto& entry : P::Candidates) {
            if (entry.Routine == P::ReferenceCandidate) {
                return TimedCandidate{P::Word, entry.ItemText, RunnerOf<P>(entry.Routine),
                                      KernelExtentOf(entry.Routine), false, false};
            }
        }
        return std::nullopt;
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

// The four loops of a copied body: n and 2n copies, for throughput and latency.
struct CopiedLoops {
    std::unique_ptr<InlineBodyLoop> Throughput[2];
    std::unique_ptr<InlineBodyLoop> Latency[2];
};

CopiedLoops CopiedLoopsOf(const TimedCandidate& candidate, std::size_t bytes, std::size_t stride) {
    const auto* body = reinterpret_cast<const unsigned char*>(candidate.Extent->Entry);
    CopiedLoops loops;
    const int copies[2] = {InlineBodyLoop::FewerCopies, InlineBodyLoop::MoreCopies};
    for (int i = 0; i < 2; ++i) {
        loops.Throughput[i] = std::make_unique<InlineBodyLoop>(body, bytes, stride, copies[i], BodyChain::Throughput);
        loops.Latency[i] = std::make_unique<InlineBodyLoop>(body, bytes, stride, copies[i], BodyChain::Latency);
    }
    return loops;
}

double NsPerRecord(std::int64_t ticks, std::int64_t ticksPerSecond, std::int32_t passes) {
    return static_cast<double>(ticks) * 1e9 / static_cast<double>(ticksPerSecond) /
           (static_cast<double>(passes) * BenchArraySize);
}

// A short run of a copied body: its four loops, each timed on its own
// (clock, passes, clock) ShortRunTakes times, the n and the 2n loop of a
// kind one after the other, and the fastest take of each kept: the host
// only ever adds time, and the body is twice the 2n loop less the n loop,
// so a slowdown between the two would count double. One called pass comes
// first, under the fault guard: a body that faults on these records under
// these settings does so there, where the fault is told, and never inside
// its copies, which have no unwind information. The copies then run what
// that pass ran.
RunSample RunCopied(const TimedCandidate& candidate, const CopiedLoops& loops, BenchVariant variant,
                    std::int32_t passes, std::int32_t latencyPasses, PerformanceCounter& counter,
                    std::int64_t ticksPerSecond, RunQuality& quality) {
    RunQuality untallied;
    candidate.Run(variant, 1, counter, ticksPerSecond, untallied);
    const RecordsInPlace records = RecordsOf(candidate.Precision, variant);
    const ControlStateRestorer restorer;
    const auto timed = [&](const InlineBodyLoop& loop, std::int32_t count) {
        return RunTimedPasses(
            [&] {
                for (std::int32_t pass = 0; pass < count; ++pass) loop.Pass(records.X, records.Y, records.Z);
            },
            counter, ticksPerSecond, quality);
    };
    const InlineBodyLoop* order[4] = {loops.Throughput[0].get(), loops.Throughput[1].get(), loops.Latency[0].get(),
                                      loops.Latency[1].get()};
    TimedRun fastest[4];
    RunGuarded([&] {
        for (int kind = 0; kind < 4; kind += 2) {
            for (int take = 0; take < ShortRunTakes; ++take) {
                for (int loop = kind; loop < kind + 2; ++loop) {
                    const TimedRun run = timed(*order[loop], loop < 2 ? passes : latencyPasses);
                    if (take == 0 || run.Ticks < fastest[loop].Ticks) fastest[loop] = run;
                }
            }
        }
        return 0;
    });
    RunSample sample;
    sample.Calls = std::int64_t{passes} * BenchArraySize;
    double ns[4];
    double cpu[4];
    bool cpuKnown = true;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t count = i < 2 ? passes : latencyPasses;
        ns[i] = NsPerRecord(fastest[i].Ticks, ticksPerSecond, count);
        cpu[i] = static_cast<double>(fastest[i].CpuNanoseconds) / (static_cast<double>(count) * BenchArraySize);
        cpuKnown = cpuKnown && fastest[i].CpuNanoseconds >= 0;
        sample.Busy = sample.Busy || fastest[i].Busy;
    }
    sample.NsPerCall = BodyFromLoops(ns[0], ns[1]);
    sample.LatencyNs = BodyFromLoops(ns[2], ns[3]);
    sample.LoopNs = ns[0] - sample.NsPerCall;
    if (cpuKnown) sample.CpuNsPerCall = BodyFromLoops(cpu[0], cpu[1]);
    return sample;
}

// The settling runs: the n-copy throughput loop, untimed.
void Settle(const CopiedLoops& loops, const RecordsInPlace& records, std::int32_t passes) {
    const ControlStateRestorer restorer;
    for (int run = 0; run < SettlingRuns; ++run) {
        for (std::int32_t pass = 0; pass < passes; ++pass) loops.Throughput[0]->Pass(records.X, records.Y, records.Z);
    }
}

// A fixed body of x87 loads and stores on records of its own, timed in
// every round: what the host does to x87 and memory code shows in it,
// whatever the candidates are.
class HostProbe {
public:
    HostProbe()
        : x_(BenchArraySize, TComplexDouble{1, 2}), z_(BenchArraySize, TComplexDouble{0, 0}),
          loop_(reinterpret_cast<const unsigned char*>(DoublePrecision::LoadStoreFloor),
                *CopyableBodyBytes(reinterpret_cast<const unsigned char*>(DoublePrecision::LoadStoreFloor),
                                   KernelExtentOf(DoublePrecision::LoadStoreFloor)->Bytes),
                sizeof(TComplexDouble)) {}

    // The fastest of a few stretches, so that one interrupt is not a slowdown.
    double TimeNs(PerformanceCounter& counter, std::int64_t ticksPerSecond) const {
        std::int64_t fastest = std::numeric_limits<std::int64_t>::max();
        for (int stretch = 0; stretch < Stretches; ++stretch) {
            std::int64_t start = 0;
            std::int64_t stop = 0;
            if (!counter.QueryCounter(start)) throw MessageError("QueryPerformanceCounter failed");
            for (int pass = 0; pass < Passes; ++pass) loop_.Pass(x_.data(), x_.data(), z_.data());
            if (!counter.QueryCounter(stop)) throw MessageError("QueryPerformanceCounter failed");
            fastest = std::min(fastest, stop - start);
        }
        return static_cast<double>(fastest) * 1e9 / static_cast<double>(ticksPerSecond);
    }

private:
    static constexpr int Passes = 10;
    static constexpr int Stretches = 3;
    std::vector<TComplexDouble> x_;
    mutable std::vector<TComplexDouble> z_;
    InlineBodyLoop loop_;
};

// The system's watch: steal time of the processor the round starts on, and
// the probe before and after the round, timed on the system's counter
// whatever counter times the candidates.
class SystemWatch final : public HostWatch {
public:
    void BeginRound() override {
        cpu_ = CurrentProcessor();
        steal_ = LinuxStealTicks(cpu_);
        probeNs_ = Probe();
    }
    RoundCheck EndRound() override {
        RoundCheck check;
        const std::optional<std::int64_t> steal = LinuxStealTicks(cpu_);
        if (steal_ && steal) check.StealTicks = *steal - *steal_;
        check.ProbeNs = std::max(probeNs_, Probe());
        return check;
    }
    double BestProbeNs() override {
        // A few probes before the first round, so that the first compares
        // with more than itself.
        if (best_ == 0) {
            for (int i = 0; i < 5; ++i) Probe();
        }
        return best_;
    }

private:
    // 0 when the probe cannot be had (no memory for its copies, a counter
    // that fails): the round is then judged by its steal time alone, and no
    // candidate fails for the watch's sake.
    double Probe() {
        try {
            if (!probe_) probe_.emplace();
            const double ns = probe_->TimeNs(SystemPerformanceCounter(), 1'000'000'000);
            if (best_ == 0 || ns < best_) best_ = ns;
            return ns;
        } catch (const std::exception&) {
            return 0;
        }
    }
    std::optional<HostProbe> probe_;
    double best_ = 0;
    int cpu_ = -1;
    std::optional<std::int64_t> steal_;
    double probeNs_ = 0;
};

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

std::string StepText(const std::string& precision, const std::string& name) {
    return precision + " " + (name == LoopCostName ? std::string("empty candidate") : name);
}

}  // namespace

HostWatch& SystemHostWatch() {
    static SystemWatch watch;
    return watch;
}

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
    constexpr std::int64_t None = std::numeric_limits<std::int64_t>::max();
    std::vector<std::array<std::int64_t, 2>> fastest(candidates.size(), {None, None});
    std::vector<std::array<bool, 2>> fastestBusy(candidates.size(), {false, false});
    std::vector<std::array<std::vector<RunSample>, 2>> samples(candidates.size());

    double repeatedSeconds = 0;
    progress.Begin("Benchmark All", BenchRuns * static_cast<int>(candidates.size()));
    for (std::int32_t round = 0; round < BenchRuns; ++round) {
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            progress.Step(StepText(candidates[c].Precision, candidates[c].Name) + ", round " +
                          std::to_string(round + 1) + " of " + std::to_string(BenchRuns));
            if (figures[c].Failed) continue;
            try {
                // A candidate's turn in the round is watched for the host's
                // disturbance and run again as JudgeRound says.
                TimedRun runs[2];
                Watched(watch, quality, repeatedSeconds, [&](int) {
                    for (std::size_t v = 0; v < 2; ++v) {
                        runs[v] = candidates[c].Run(BenchVariants[v], BenchRepeats + 1, counter, frequency, quality);
                    }
                });
                for (std::size_t v = 0; v < 2; ++v) {
                    const TimedRun& run = runs[v];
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

std::int32_t ShortRunPassesOf(const std::string& precision) {
    return precision == ExtendedPrecision::Word ? ShortRunPassesExtended : ShortRunPasses;
}

std::int32_t ShortRunLatencyPassesOf(const std::string& precision) {
    return precision == ExtendedPrecision::Word ? ShortRunPassesExtended : ShortRunLatencyPasses;
}

void CollectShortRuns(TimingLog& log, PerformanceCounter& counter, RunQuality& quality, ProgressSink& progress,
                      int wanted, HostWatch& watch) {
    // The reference, the floor and the empty candidate of every precision
    // that has a timed candidate.
    std::vector<std::string> precisions;
    for (const TimedCandidate& candidate : log.Candidates()) {
        if (!candidate.LoopCost && !candidate.Floor &&
            std::find(precisions.begin(), precisions.end(), candidate.Precision) == precisions.end()) {
            precisions.push_back(candidate.Precision);
        }
    }
    for (const std::string& precision : precisions) {
        if (std::optional<TimedCandidate> reference = ReferenceOf(precision)) log.Remember(std::move(*reference));
        log.Remember(FloorOf(precision));
        log.Remember(LoopCostOf(precision));
    }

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

    // A body that cannot be copied is called, and only its own figures say so.
    std::vector<std::optional<CopiedLoops>> copies(log.Candidates().size());
    for (std::size_t c = 0; c < copies.size(); ++c) {
        const TimedCandidate& candidate = log.Candidates()[c];
        const std::optional<std::size_t> bytes = candidate.Failed ? std::nullopt : CopyableBody(candidate);
        if (!bytes) continue;
        try {
            copies[c] = CopiedLoopsOf(candidate, *bytes, RecordsOf(candidate.Precision, BenchVariant::Plain).Stride);
        } catch (const std::exception&) {
            // Without memory for its copies a body keeps the called loop.
        }
    }
    // Each precision's candidates together, so that a round interleaves
    // them with their reference, floor and empty candidate.
    std::vector<std::size_t> order;
    for (const std::string_view word : PrecisionWords) {
        for (std::size_t c = 0; c < log.Candidates().size(); ++c) {
            if (log.Candidates()[c].Precision == word) order.push_back(c);
        }
    }

    double repeatedSeconds = 0;
    progress.Begin("Precise view", rounds * static_cast<int>(order.size()));
    const auto sampleOf = [&](std::size_t c, BenchVariant variant, RunQuality& tally) {
        const TimedCandidate& candidate = log.Candidates()[c];
        const std::int32_t passes = ShortRunPassesOf(candidate.Precision);
        if (copies[c]) {
            return RunCopied(candidate, *copies[c], variant, passes, ShortRunLatencyPassesOf(candidate.Precision),
                             counter, frequency, tally);
        }
        RunSample sample = SampleOf(candidate.Run(variant, passes, counter, frequency, tally), frequency, passes);
        sample.Called = true;
        return sample;
    };
    struct Taken {
        std::size_t Candidate;
        BenchVariant Variant;
        RunSample Sample;
    };
    for (int round = 0; round < rounds; ++round) {
        std::vector<Taken> taken;
        ShortRound kept;
        const auto [verdict, check] = Watched(watch, quality, repeatedSeconds, [&](int attempt) {
            taken.clear();
            kept.Repeats = attempt;
            kept.NsPerCycle = MeasureNsPerCycle(counter);
            std::string settled;
            for (std::size_t c : order) {
                TimedCandidate& candidate = log.Candidates()[c];
                if (attempt == 0) {
                    progress.Step(StepText(candidate.Precision, candidate.Name) + ", short run " +
                                  std::to_string(round + 1) + " of " + std::to_string(rounds));
                }
                if (candidate.Failed) continue;
                try {
                    if (candidate.Precision != settled) {
                        // After another precision's runs the first few Double
                        // runs here came out up to 1.3 cycles per body slower
                        // for some milliseconds (Extended before them); untimed
                        // runs of the new precision wait that out.
                        if (copies[c]) {
                            // A called pass first, as before every copied run.
                            RunQuality untallied;
                            candidate.Run(BenchVariant::Plain, 1, counter, frequency, untallied);
                            Settle(*copies[c], RecordsOf(candidate.Precision, BenchVariant::Plain),
                                   ShortRunPassesOf(candidate.Precision));
                        }
                        settled = candidate.Precision;
                    }
                    for (BenchVariant variant : BenchVariants) taken.push_back({c, variant, sampleOf(c, variant, quality)});
                } catch (...) {
                    candidate.Failed = true;
                }
            }
        });
        kept.StealTicks = check.StealTicks;
        kept.ProbeNs = check.ProbeNs;
        kept.Disturbed = verdict == RoundVerdict::KeepDisturbed;
        const int index = static_cast<int>(log.Rounds.size());
        log.Rounds.push_back(kept);
        log.NsPerCycle.push_back(kept.NsPerCycle);
        for (Taken& sample : taken) {
            const TimedCandidate& candidate = log.Candidates()[sample.Candidate];
            if (candidate.Failed) continue;
            sample.Sample.Round = index;
            log.Series(candidate.Precision, candidate.Name, sample.Variant).ShortRuns.push_back(sample.Sample);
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
    const int disturbed = after.DisturbedRounds - before.DisturbedRounds;
    const int stayed = after.StayedDisturbed - before.StayedDisturbed;
    std::string notice;
    if (figures > 0) {
        const int busy = after.StayedBusy - before.StayedBusy;
        const int runs = after.Runs - before.Runs;
        notice = "The machine was busy: " + std::to_string(figures) + (figures == 1 ? " figure rests" : " figures rest") +
                 " on timed runs that had the processor for less than " + std::to_string(MinimumCpuSharePercent) +
                 " % of their time even when repeated (" +
                 std::to_string(busy) + " of " + std::to_string(runs) +
                 " runs). The figures are written but may be too slow; run again when the machine is quiet.";
    }
    if (disturbed > 0) {
        notice += notice.empty() ? "The machine was busy: the host" : " The host";
        notice += " disturbed the timed runs " + std::to_string(disturbed) + (disturbed == 1 ? " time" : " times") +
                  " (steal time on the processor, or an x87 probe more than " +
                  std::to_string(std::lround((ProbeSlowdownLimit - 1) * 100)) +
                  " % over its best), and each time the round was run again";
        if (stayed > 0) {
            notice += "; " + std::to_string(stayed) + (stayed == 1 ? " round" : " rounds") +
                      " stayed disturbed after every repeat, and the figures that rest on " +
                      (stayed == 1 ? "it" : "them") + " may be too slow.";
        } else {
            notice += " until it was quiet.";
        }
    }
    return notice;
}

}  // namespace ostravine
