/*
 * Turns timing samples into verdicts, mostly through medians and other order statistics, so that a
 * few outlying runs carry little weight. Quantile feeds both Summarise and IntervalOfMedian; the
 * binomial tail feeds both the sign test and the interval, and ComparePaired joins the two. Rounds
 * are judged separately, from their disturbance readings, and figures are checked against a floor
 * by their summaries. Nothing is kept between calls, so the caller carries the best probe and the
 * repeat count.
 */
#include "benchmark/Decisions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ostravine {

namespace {

// The list must be sorted and not empty, since size() - 1 would wrap around. For four values and q
// = 0.25 the position is 0.75, three quarters of the way from the first value to the second.
double Quantile(const std::vector<double>& sorted, double q) {
    const double position = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(std::floor(position));
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (position - static_cast<double>(below));
}

// P(X <= k) for X binomial(n, 1/2), summed in logarithms so that long runs
// neither overflow nor lose the tail.
double BinomialHalfAtMost(int k, int n) {
    if (k < 0) return 0;
    if (k >= n) return 1;
    double sum = 0;
    for (int i = 0; i <= k; ++i) {
        const double logTerm =
            std::lgamma(n + 1.0) - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) - n * std::log(2.0);
        sum += std::exp(logTerm);
    }
    return std::min(sum, 1.0);
}

}  // namespace

Summary Summarise(std::vector<double> values) {
    Summary summary;
    if (values.empty()) return summary;
    std::sort(values.begin(), values.end());
    summary.Count = static_cast<int>(values.size());
    summary.Min = values.front();
    summary.Max = values.back();
    summary.Lower = Quantile(values, 0.25);
    summary.Median = Quantile(values, 0.5);
    summary.Upper = Quantile(values, 0.75);
    summary.Mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    double squares = 0;
    for (double value : values) squares += (value - summary.Mean) * (value - summary.Mean);
    // Divides by n - 1, hence the zero for a single value.
    summary.StdDev = values.size() > 1 ? std::sqrt(squares / static_cast<double>(values.size() - 1)) : 0.0;
    return summary;
}

double BodyFromLoops(double nsPerRecordWithN, double nsPerRecordWith2N) {
    return 2 * nsPerRecordWith2N - nsPerRecordWithN;
}

double SignTestP(const std::vector<double>& differences) {
    int above = 0;
    int below = 0;
    for (double d : differences) {
        if (d > 0) ++above;
        if (d < 0) ++below;
    }
    const int n = above + below;
    if (n == 0) return 1;
    // Eight differences of one sign give 2 * 1/256, about 0.008. An even split doubles to more
    // than 1, hence the cap.
    return std::min(1.0, 2 * BinomialHalfAtMost(std::min(above, below), n));
}

// At alpha 0.01 each tail may hold 0.005. Seven values leave k at 0, as 1/128 is too much; eight
// reach k = 1, the whole range but at the level; twelve reach k = 2, from the second smallest to
// the second largest.
MedianInterval IntervalOfMedian(std::vector<double> values, double alpha) {
    MedianInterval interval;
    if (values.empty()) return interval;
    std::sort(values.begin(), values.end());
    const int n = static_cast<int>(values.size());
    interval.Count = n;
    interval.Median = Quantile(values, 0.5);
    // The largest k with P(X <= k - 1) <= alpha / 2: then [x(k), x(n-k+1)]
    // (1-based) holds the median with probability at least 1 - alpha.
    int k = 0;
    while (k + 1 <= n / 2 && BinomialHalfAtMost(k, n) <= alpha / 2) ++k;
    interval.AtLevel = k >= 1;
    const int lower = std::max(k, 1) - 1;
    interval.Lower = values[static_cast<std::size_t>(lower)];
    interval.Upper = values[static_cast<std::size_t>(n - 1 - lower)];
    return interval;
}

PairedComparison ComparePaired(const std::vector<double>& differences, double leastEffect, double alpha) {
    PairedComparison comparison;
    comparison.Difference = IntervalOfMedian(differences, alpha);
    comparison.P = SignTestP(differences);
    const MedianInterval& d = comparison.Difference;
    const bool beyondLeastEffect = d.Lower >= leastEffect || d.Upper <= -leastEffect;
    comparison.Resolved = d.AtLevel && comparison.P <= alpha && beyondLeastEffect;
    return comparison;
}

// The strict bounds keep this and a resolved comparison from both holding at the same leastEffect.
// An interval from 0.05 to 0.12 against 0.1 satisfies neither.
bool WithinLeastEffect(const MedianInterval& difference, double leastEffect) {
    return difference.AtLevel && difference.Lower > -leastEffect && difference.Upper < leastEffect;
}

// Readings of -1 for unknown fail the > 0 tests and so count as undisturbed. Without a best probe
// yet, the probe test is skipped.
Disturbance DisturbanceOf(const RoundCheck& check, double bestProbeCycles) {
    if (check.InvoluntarySwitches > 0) return Disturbance::Competitor;
    if (check.StealTicks > 0) return Disturbance::Steal;
    if (bestProbeCycles > 0 && check.ProbeCycles > ProbeSlowdownLimit * bestProbeCycles) return Disturbance::SlowProbe;
    return Disturbance::None;
}

bool RoundDisturbed(const RoundCheck& check, double bestProbeCycles) {
    return DisturbanceOf(check, bestProbeCycles) != Disturbance::None;
}

RoundVerdict JudgeRound(const RoundCheck& check, double bestProbeCycles, int repeatsSoFar, int maxRepeats) {
    if (!RoundDisturbed(check, bestProbeCycles)) return RoundVerdict::Keep;
    // With maxRepeats 3, a disturbed round is repeated at counts 0, 1 and 2 and kept at 3.
    return repeatsSoFar < maxRepeats ? RoundVerdict::Repeat : RoundVerdict::KeepDisturbed;
}

bool ClockSteady(const std::vector<double>& nsPerCycle) {
    // Also keeps the iterator arithmetic below within the vector.
    if (nsPerCycle.size() < static_cast<std::size_t>(SteadyClockSamples)) return false;
    const std::vector<double> last(nsPerCycle.end() - SteadyClockSamples, nsPerCycle.end());
    const double median = Summarise(last).Median;
    if (median <= 0) return false;
    return std::all_of(last.begin(), last.end(),
                       [median](double sample) { return std::fabs(sample - median) <= SteadyClockTolerance * median; });
}

// With a floor median of 10, spreads of 0.3 and 0.2 and a resolution of 0.1, the limit is 9.4: a
// median of 9.3 is below the floor, 9.5 is at it.
bool BelowFloor(const Summary& figure, const Summary& floor, double resolution) {
    return figure.Count > 0 && floor.Count > 0 &&
           figure.Median < floor.Median - figure.Spread() - floor.Spread() - resolution;
}

bool AtFloor(const Summary& figure, const Summary& floor, double resolution) {
    return figure.Count > 0 && floor.Count > 0 && figure.Median <= floor.Median &&
           !BelowFloor(figure, floor, resolution);
}

bool RoundBelowFloor(double figure, double floorOfRound, double floorSpread, double resolution) {
    return figure < floorOfRound - floorSpread - resolution;
}

}  // namespace ostravine
