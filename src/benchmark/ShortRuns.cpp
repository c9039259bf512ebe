#include "benchmark/ShortRuns.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "benchmark/CoreClock.h"
#include "benchmark/Decisions.h"
#include "benchmark/InlineBody.h"
#include "benchmark/RoundPlacement.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

namespace ostravine {

namespace {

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
                return TimedCandidate{
                    P::Word, entry.ItemText, RunnerOf<P>(entry.Routine), KernelExtentOf(entry.Routine), false, false};
            }
        }
        return std::nullopt;
    });
}

// Where the data sets hold the records of a precision and variant: only
// their stride is taken, the copied loops run on the round's own records.
template <class P>
std::size_t StrideOf() {
    return sizeof(typename P::Record);
}

std::size_t StrideOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) { return StrideOf<P>(); });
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

// Each loop at a fresh place in its pages.
CopiedLoops CopiedLoopsOf(const TimedCandidate& candidate, std::size_t bytes, std::size_t stride,
                          std::mt19937_64& random) {
    const auto* body = reinterpret_cast<const unsigned char*>(candidate.Extent->Entry);
    CopiedLoops loops;
    const int copies[2] = {InlineBodyLoop::FewerCopies, InlineBodyLoop::MoreCopies};
    for (int i = 0; i < 2; ++i) {
        loops.Throughput[i] =
            std::make_unique<InlineBodyLoop>(body, bytes, stride, copies[i], BodyChain::Throughput, CodeLeadOf(random));
        loops.Latency[i] =
            std::make_unique<InlineBodyLoop>(body, bytes, stride, copies[i], BodyChain::Latency, CodeLeadOf(random));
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
RunSample RunCopied(const TimedCandidate& candidate, const CopiedLoops& loops, const RecordsInPlace& records,
                    BenchVariant variant, std::int32_t passes, std::int32_t latencyPasses, PerformanceCounter& counter,
                    std::int64_t ticksPerSecond, RunQuality& quality) {
    RunQuality untallied;
    candidate.Run(variant, 1, counter, ticksPerSecond, untallied);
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
    const auto nsOf = [&](int loop) {
        return NsPerRecord(fastest[loop].Ticks, ticksPerSecond, loop < 2 ? passes : latencyPasses);
    };
    RunGuarded([&] {
        for (int kind = 0; kind < 4; kind += 2) {
            for (int take = 0; take < ShortRunTakes; ++take) {
                for (int loop = kind; loop < kind + 2; ++loop) {
                    const TimedRun run = timed(*order[loop], loop < 2 ? passes : latencyPasses);
                    if (take == 0 || run.Ticks < fastest[loop].Ticks) fastest[loop] = run;
                }
            }
            // A body costs time, so a body figure of zero or less means that
            // the host slowed every take of the n loop more than twice the
            // body: more takes let its fastest come down to what it costs.
            for (int extra = 0; extra < ShortRunExtraTakes && BodyFromLoops(nsOf(kind), nsOf(kind + 1)) <= 0; ++extra) {
                for (int loop = kind; loop < kind + 2; ++loop) {
                    const TimedRun run = timed(*order[loop], loop < 2 ? passes : latencyPasses);
                    if (run.Ticks < fastest[loop].Ticks) fastest[loop] = run;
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
        ns[i] = nsOf(i);
        cpu[i] = static_cast<double>(fastest[i].CpuNanoseconds) / (static_cast<double>(count) * BenchArraySize);
        cpuKnown = cpuKnown && fastest[i].CpuNanoseconds >= 0;
        sample.Busy = sample.Busy || fastest[i].Busy;
    }
    // The body is twice one loop less the other: three ticks' worth of the loop with fewer passes.
    sample.ResolutionNs = 3 * NsPerRecord(1, ticksPerSecond, std::min(passes, latencyPasses));
    sample.NsPerCall = BodyFromLoops(ns[0], ns[1]);
    sample.LatencyNs = BodyFromLoops(ns[2], ns[3]);
    // Still no time left for the body: the figure is the host's, not the body's.
    if (sample.NsPerCall <= 0 || sample.LatencyNs <= 0) sample.NoTime = true;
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

}  // namespace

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

    // Each precision's candidates together, so that a round interleaves
    // them with their reference, floor and empty candidate.
    std::vector<std::size_t> order;
    for (const std::string_view word : PrecisionWords) {
        for (std::size_t c = 0; c < log.Candidates().size(); ++c) {
            if (log.Candidates()[c].Precision == word) order.push_back(c);
        }
    }

    // A body that cannot be copied is called, and only its own figures say so.
    std::vector<std::optional<std::size_t>> copyable(log.Candidates().size());
    for (std::size_t c = 0; c < copyable.size(); ++c) {
        const TimedCandidate& candidate = log.Candidates()[c];
        if (!candidate.Failed) copyable[c] = CopyableBody(candidate);
    }
    std::vector<std::optional<CopiedLoops>> copies(log.Candidates().size());
    std::mt19937_64 random{std::random_device{}()};
    RoundRecords records;
    // Every attempt at a round places the records and the loops afresh.
    const auto placeRound = [&] {
        // The turns of each precision's candidates in a fresh order.
        for (auto from = order.begin(); from != order.end();) {
            const std::string& precision = log.Candidates()[*from].Precision;
            const auto to = std::find_if(from, order.end(),
                                         [&](std::size_t c) { return log.Candidates()[c].Precision != precision; });
            std::shuffle(from, to, random);
            from = to;
        }
        records.Place(random);
        for (std::size_t c = 0; c < copies.size(); ++c) {
            copies[c].reset();
            if (!copyable[c] || log.Candidates()[c].Failed) continue;
            try {
                copies[c] =
                    CopiedLoopsOf(log.Candidates()[c], *copyable[c], StrideOf(log.Candidates()[c].Precision), random);
            } catch (const std::exception&) {
                // Without memory for its copies a body keeps the called loop.
            }
        }
    };
    // A fresh process ran its first tenth of a second at half the clock.
    WarmUpCore(counter);
    double repeatedSeconds = 0;
    progress.Begin("Precise view", rounds * static_cast<int>(order.size()));
    const auto sampleOf = [&](std::size_t c, BenchVariant variant, RunQuality& tally) {
        const TimedCandidate& candidate = log.Candidates()[c];
        const std::int32_t passes = ShortRunPassesOf(candidate.Precision);
        if (copies[c]) {
            return RunCopied(candidate, *copies[c], records.Of(candidate.Precision, variant), variant, passes,
                             ShortRunLatencyPassesOf(candidate.Precision), counter, frequency, tally);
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
            placeRound();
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
                            Settle(*copies[c], records.Of(candidate.Precision, BenchVariant::Plain),
                                   ShortRunPassesOf(candidate.Precision));
                        }
                        settled = candidate.Precision;
                    }
                    for (BenchVariant variant : BenchVariants)
                        taken.push_back({c, variant, sampleOf(c, variant, quality)});
                } catch (...) {
                    candidate.Failed = true;
                }
            }
        });
        kept.StealTicks = check.StealTicks;
        kept.ProbeCycles = check.ProbeCycles;
        kept.Disturbed = verdict == RoundVerdict::KeepDisturbed;
        const int index = static_cast<int>(log.Rounds.size());
        log.Rounds.push_back(kept);
        log.NsPerCycle.push_back(kept.NsPerCycle);
        quality.RoundClocks.push_back(kept.NsPerCycle);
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
        const auto noTime = std::count_if(series.ShortRuns.begin(), series.ShortRuns.end(),
                                          [](const RunSample& sample) { return sample.NoTime; });
        if (busy * 4 > static_cast<std::ptrdiff_t>(series.ShortRuns.size())) ++quality.BusyFigures;
        if (noTime * 4 > static_cast<std::ptrdiff_t>(series.ShortRuns.size())) ++quality.NoTimeFigures;
    }
}

}  // namespace ostravine
