/*
 * Turns the log of short timing runs into one figure per candidate, precision and variant. Each
 * series is first converted to maps from round to cycles, so that two series can be matched round
 * by round, which cancels what a whole round has in common. Rounds implausibly below the floor are
 * dropped before the summaries and comparisons are made. Once a group of one precision and variant
 * is complete, it is ordered by median throughput, and each figure is then compared with the one
 * just ahead of it.
 */
#include "benchmark/PreciseFigures.h"

#include <algorithm>
#include <map>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

// A series round by round, in cycles at each round's clock.
struct RoundFigures {
    // Keyed by round, not by position, so that a round missing from one series cannot shift the
    // pairing of the others.
    std::map<int, double> Throughput;
    // Holds only rounds whose sample carries a latency, so it may have fewer entries than
    // Throughput, or none.
    std::map<int, double> Latency;
    // The throughput of the rounds that may decide a difference: none that
    // stayed disturbed after every repeat, no run that lacked the processor
    // or left the body no time.
    std::map<int, double> Decisive;
};

// A sample whose round is negative or past the end of the log counts as undisturbed, so its run
// can still be decisive.
bool RoundStayedDisturbed(const TimingLog& log, int round) {
    return round >= 0 && static_cast<std::size_t>(round) < log.Rounds.size() &&
           log.Rounds[static_cast<std::size_t>(round)].Disturbed;
}

// The round's own clock comes first, so that a change of frequency between rounds does not show up
// as a change in cycles. The fallback serves samples without a logged round or whose round has no
// positive clock.
double ClockOf(const TimingLog& log, const RunSample& sample, double fallback) {
    if (sample.Round >= 0 && static_cast<std::size_t>(sample.Round) < log.Rounds.size() &&
        log.Rounds[static_cast<std::size_t>(sample.Round)].NsPerCycle > 0) {
        return log.Rounds[static_cast<std::size_t>(sample.Round)].NsPerCycle;
    }
    return fallback;
}

RoundFigures ByRound(const TimingLog& log, const TimingSeries& series, double fallbackClock) {
    RoundFigures figures;
    for (std::size_t i = 0; i < series.ShortRuns.size(); ++i) {
        const RunSample& sample = series.ShortRuns[i];
        const double clock = ClockOf(log, sample, fallbackClock);
        // With neither a round clock nor a fallback there is no conversion to cycles, and the
        // sample enters none of the maps.
        if (clock <= 0) continue;
        // A sample without a round is keyed by its index in the series, so it pairs with the
        // sample at the same index of another such series.
        const int round = sample.Round >= 0 ? sample.Round : static_cast<int>(i);
        // Nanoseconds per call over nanoseconds per cycle: 2.0 ns at 0.25 ns per cycle gives 8
        // cycles. A later sample of the same round overwrites the earlier one.
        figures.Throughput[round] = sample.NsPerCall / clock;
        if (!sample.Busy && !sample.NoTime && !RoundStayedDisturbed(log, sample.Round)) {
            figures.Decisive[round] = sample.NsPerCall / clock;
        }
        // A negative latency marks a sample that has none; zero is kept as a measured value.
        if (sample.LatencyNs >= 0) figures.Latency[round] = sample.LatencyNs / clock;
    }
    return figures;
}

std::vector<double> Values(const std::map<int, double>& byRound) {
    std::vector<double> values;
    for (const auto& [round, value] : byRound) values.push_back(value);
    return values;
}

// Drops the rounds of `series` (one of `all`'s maps) that lie below the
// same round's floor as RoundBelowFloor says, from every map of `all`, when
// they are fewer than half; returns how many it dropped.
int DropRoundsBelowFloor(const std::map<int, double>& series, const std::map<int, double>& floor, double resolution,
                         RoundFigures& all) {
    if (floor.empty()) return 0;
    // The spread is that of the whole floor series, while each value is held against the floor of
    // its own round. A round the floor lacks is never dropped.
    const double spread = Summarise(Values(floor)).Spread();
    std::vector<int> faults;
    for (const auto& [round, value] : series) {
        const auto floorOfRound = floor.find(round);
        if (floorOfRound != floor.end() && RoundBelowFloor(value, floorOfRound->second, spread, resolution)) {
            faults.push_back(round);
        }
    }
    // Most rounds under the floor: the figure is the fault, and BelowFloor says so.
    if (faults.size() * 2 >= series.size()) return 0;
    // Erasing waits until the scan is over, because `series` is itself a map of `all` and erasing
    // inside the loop would invalidate its iterator. Of 9 rounds, 4 faults are dropped (8 < 9),
    // but 5 are not (10 >= 9), and the figure then keeps all its rounds.
    for (int round : faults) {
        all.Throughput.erase(round);
        all.Latency.erase(round);
        all.Decisive.erase(round);
    }
    return static_cast<int>(faults.size());
}

// a - b, and a / b, for the rounds both have.
std::vector<double> Paired(const std::map<int, double>& a, const std::map<int, double>& b, bool ratio) {
    std::vector<double> values;
    for (const auto& [round, value] : a) {
        const auto other = b.find(round);
        if (other == b.end()) continue;
        if (ratio) {
            // A zero divisor is skipped, so the ratios can be fewer than the differences of the
            // same two series.
            if (other->second != 0) values.push_back(value / other->second);
        } else {
            values.push_back(value - other->second);
        }
    }
    return values;
}

// Finds the candidate whose routine is the precision's reference and returns its display text, the
// name its series is looked up by; the result is empty when no entry matches.
std::string ReferenceNameOf(const std::string& precision) {
    return WithPrecisionOfWord(precision, []<class P>(std::type_identity<P>) {
        for (const auto& entry : P::Candidates) {
            if (entry.Routine == P::ReferenceCandidate) return std::string(entry.ItemText);
        }
        return std::string();
    });
}

}  // namespace

PreciseReport ComputePreciseReport(const TimingLog& log, double leastEffect) {
    PreciseReport report;
    report.LeastEffect = leastEffect;
    // The median clock is only the fallback for samples whose round has no clock of its own.
    report.NsPerCycle = log.NsPerCycle.empty() ? 0.0 : Summarise(log.NsPerCycle).Median;
    report.Rounds = static_cast<int>(log.Rounds.size());
    for (const ShortRound& round : log.Rounds) {
        report.DisturbedRounds += round.Disturbed ? 1 : 0;
        report.RepeatedRounds += round.Repeats;
    }
    for (const std::string_view word : PrecisionWords) {
        const std::string precision(word);
        const std::string reference = ReferenceNameOf(precision);
        for (BenchVariant variant : BenchVariants) {
            // Floor and reference are looked up once and shared by the whole group. A missing
            // series leaves empty maps: without a floor no round is dropped, and without reference
            // rounds there is nothing to pair.
            const TimingSeries* floorSeries = log.FindSeries(precision, FloorName, variant);
            const RoundFigures floor = floorSeries ? ByRound(log, *floorSeries, report.NsPerCycle) : RoundFigures{};
            const TimingSeries* referenceSeries = log.FindSeries(precision, reference, variant);
            const RoundFigures referenceFigures =
                referenceSeries ? ByRound(log, *referenceSeries, report.NsPerCycle) : RoundFigures{};
            std::vector<PreciseFigure> group;
            // Runs parallel to `group`: rounds[i] belongs to group[i], so the two must be filled
            // together.
            std::vector<RoundFigures> rounds;
            for (const TimedCandidate& candidate : log.Candidates()) {
                if (candidate.LoopCost || candidate.Floor || candidate.Precision != precision) continue;
                const TimingSeries* series = log.FindSeries(precision, candidate.Name, variant);
                if (series == nullptr || series->ShortRuns.empty()) continue;
                PreciseFigure figure;
                figure.Precision = precision;
                figure.Name = candidate.Name;
                figure.Variant = variant;
                figure.Extent = candidate.Extent;
                std::vector<double> ns;
                std::vector<double> latencyNs;
                std::vector<double> loopNs;
                std::vector<double> grossCycles;
                for (const RunSample& sample : series->ShortRuns) {
                    ns.push_back(sample.NsPerCall);
                    if (sample.LatencyNs >= 0) latencyNs.push_back(sample.LatencyNs);
                    loopNs.push_back(sample.LoopNs);
                    const double clock = ClockOf(log, sample, report.NsPerCycle);
                    // Adding the loop's share back gives the cost per record with the loop
                    // included: (2.0 + 0.5) ns at 0.25 ns per cycle is 10 cycles.
                    if (clock > 0) grossCycles.push_back((sample.NsPerCall + sample.LoopNs) / clock);
                    figure.Called = figure.Called || sample.Called;
                }
                RoundFigures own = ByRound(log, *series, report.NsPerCycle);
                // The coarsest resolution of the runs, in cycles, serves for every floor test of
                // this figure.
                double resolution = 0;
                for (const RunSample& sample : series->ShortRuns) {
                    const double clock = ClockOf(log, sample, report.NsPerCycle);
                    if (clock > 0) resolution = std::max(resolution, sample.ResolutionNs / clock);
                }
                // Either call removes a faulty round from all three maps, so a round low in both
                // throughput and latency is counted once. This must come before the summaries in
                // cycles below.
                figure.RoundsBelowFloor = DropRoundsBelowFloor(own.Throughput, floor.Throughput, resolution, own) +
                                          DropRoundsBelowFloor(own.Latency, floor.Latency, resolution, own);
                report.RoundsBelowFloor += figure.RoundsBelowFloor;
                // The nanosecond summaries take every short run, dropped rounds included, while
                // those in cycles take only the rounds kept.
                figure.Ns = Summarise(ns);
                figure.NetNs = figure.Ns;
                figure.NetCycles = Summarise(Values(own.Throughput));
                figure.LatencyNs = Summarise(latencyNs);
                figure.LatencyCycles = Summarise(Values(own.Latency));
                figure.LoopNs = Summarise(loopNs).Median;
                figure.GrossCyclesMedian = Summarise(grossCycles).Median;
                figure.FloorCycles = Summarise(Values(floor.Throughput));
                figure.FloorLatencyCycles = Summarise(Values(floor.Latency));
                figure.BelowFloor = BelowFloor(figure.NetCycles, figure.FloorCycles, resolution) ||
                                    BelowFloor(figure.LatencyCycles, figure.FloorLatencyCycles, resolution);
                figure.AtFloor = AtFloor(figure.NetCycles, figure.FloorCycles, resolution);
                figure.IsReference = candidate.Name == reference;
                if (referenceSeries != nullptr) {
                    figure.Reference = reference;
                    if (!figure.IsReference) {
                        figure.AgainstReference =
                            ComparePaired(Paired(own.Decisive, referenceFigures.Decisive, false), leastEffect);
                        figure.RatioToReference =
                            IntervalOfMedian(Paired(own.Decisive, referenceFigures.Decisive, true));
                    }
                }
                group.push_back(figure);
                rounds.push_back(own);
            }
            // Indices are sorted instead of the figures, so that `group` and `rounds` stay
            // parallel. The stable sort leaves equal medians in the order of the log's candidates.
            std::vector<std::size_t> order(group.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&group](std::size_t a, std::size_t b) {
                return group[a].NetCycles.Median < group[b].NetCycles.Median;
            });
            for (std::size_t k = 0; k < order.size(); ++k) {
                PreciseFigure& figure = group[order[k]];
                if (k > 0) {
                    // The neighbour just ahead in the order, not the fastest of the group.
                    const std::size_t faster = order[k - 1];
                    figure.Faster = group[faster].Name;
                    const PairedComparison comparison =
                        ComparePaired(Paired(rounds[order[k]].Decisive, rounds[faster].Decisive, false), leastEffect);
                    figure.AgainstFaster = comparison;
                    figure.RatioToFaster =
                        IntervalOfMedian(Paired(rounds[order[k]].Decisive, rounds[faster].Decisive, true));
                    figure.CyclesAboveFaster = comparison.Difference.Median;
                    // The order comes from medians over all kept rounds, the comparison from
                    // paired decisive rounds, so the two can disagree. Rounds of 5, 7, 9 against
                    // 6, 8, 1 have medians 7 and 6, yet the differences -1, -1, 8 have median -1.
                    // Such a step is not marked resolved.
                    figure.ResolvedFromFaster = comparison.Resolved && comparison.Difference.Median > 0;
                    figure.TiedWithFaster = WithinLeastEffect(comparison.Difference, leastEffect);
                }
                report.Figures.push_back(figure);
            }
        }
    }
    return report;
}

}  // namespace ostravine
