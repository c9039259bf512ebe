// The rules apart from the timing: the loops' difference, the paired test and
// its interval, the verdict on a round and the floor check.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "benchmark/Decisions.h"

namespace ostravine {
namespace {

// The first argument is the cost per call with n copies in the loop and the second with 2n, so
// twice the second less the first leaves the body alone. With body 2.25, loop 5 and n 25 they are
// 2.45 and 2.35, and 2 * 2.35 - 2.45 = 2.25.
TEST(BodyFromLoops, TheLoopsOwnCostCancelsWhateverItIs) {
    for (const double loop : {0.0, 1.0, 5.0, 28.75}) {
        for (const int n : {1, 25, 50}) {
            const double body = 2.25;
            EXPECT_NEAR(BodyFromLoops(body + loop / n, body + loop / (2 * n)), body, 1e-12) << loop << " " << n;
        }
    }
}

TEST(SignTest, IsTheExactTwoSidedBinomialTailAndLeavesZerosOut) {
    const std::vector<double> tenOfTen(10, 0.3);
    EXPECT_NEAR(SignTestP(tenOfTen), 2.0 / 1024, 1e-12);
    // Two minus signs in ten: the tail holds 0, 1 or 2 of them, which is 56 of 1024 outcomes,
    // doubled for both sides to about 0.109.
    std::vector<double> eightOfTen = {1, 1, 1, 1, 1, 1, 1, 1, -1, -1};
    EXPECT_NEAR(SignTestP(eightOfTen), 2.0 * (1 + 10 + 45) / 1024, 1e-12);
    // The signs alone count, not the sizes, and zeros carry none.
    eightOfTen.insert(eightOfTen.end(), {0.0, 0.0, 0.0});
    // Element 0 was positive already, so the split stays eight to two. Were the three zeros
    // counted, n would be 13 and the p-value would change.
    eightOfTen[0] = 1e6;
    EXPECT_NEAR(SignTestP(eightOfTen), 2.0 * (1 + 10 + 45) / 1024, 1e-12);
    EXPECT_DOUBLE_EQ(SignTestP({}), 1.0);
    EXPECT_DOUBLE_EQ(SignTestP({0.0, 0.0}), 1.0);
    // For an even split the doubled tail would be 2 * (1 + 4 + 6) / 16 = 1.375, so the result has
    // to be held at 1.
    EXPECT_DOUBLE_EQ(SignTestP({1, -1, 1, -1}), 1.0);
}

TEST(IntervalOfMedian, TakesTheOrderStatisticsTheSignTestInverts) {
    std::vector<double> values;
    // Pushed in falling order, so the bounds come out right only if the values are sorted first.
    for (int i = 31; i >= 1; --i) values.push_back(i);
    // n = 31, alpha 0.01: P(X <= 7) = 0.0017 but P(X <= 8) = 0.0053 > 0.005.
    const MedianInterval interval = IntervalOfMedian(values);
    EXPECT_TRUE(interval.AtLevel);
    EXPECT_DOUBLE_EQ(interval.Median, 16);
    EXPECT_DOUBLE_EQ(interval.Lower, 8);
    // Seven values are cut off at each end, which leaves the 8th from below and the 8th from
    // above, 32 - 8 = 24.
    EXPECT_DOUBLE_EQ(interval.Upper, 24);
    // At 0.05 the interval narrows: P(X <= 9) = 0.0148, P(X <= 10) = 0.0354.
    const MedianInterval wider = IntervalOfMedian(values, 0.05);
    EXPECT_DOUBLE_EQ(wider.Lower, 10);
    EXPECT_DOUBLE_EQ(wider.Upper, 22);
    // Seven values cannot reach 99 %: their range, and no level.
    const MedianInterval few = IntervalOfMedian({3, 1, 2, 7, 5, 4, 6});
    // Even the full range of seven values misses the median with probability 2 / 128 = 0.0156,
    // more than the 0.01 allowed.
    EXPECT_FALSE(few.AtLevel);
    EXPECT_DOUBLE_EQ(few.Lower, 1);
    EXPECT_DOUBLE_EQ(few.Upper, 7);
    EXPECT_EQ(IntervalOfMedian({}).Count, 0);
}

// Per-round differences around a centre, spread evenly over +-width.
std::vector<double> Rounds(double centre, double width, int count = 31) {
    std::vector<double> values;
    // The factor runs evenly from -1 to 1, so Rounds(0.35, 0.15) goes from 0.20 to 0.50 in steps
    // of 0.01. The count must be at least 2, since count - 1 is the divisor.
    for (int i = 0; i < count; ++i) values.push_back(centre + width * (2.0 * i / (count - 1) - 1.0));
    return values;
}

TEST(ComparePaired, ResolvesWhatIsCertainAndLargeEnoughOnly) {
    struct Case {
        const char* what;
        std::vector<double> differences;
        bool resolved;
    };
    // At the default level of IntervalOfMedian the lower bound over 31 rounds is the 8th value:
    // about 0.072 for Rounds(0.125, 0.1), which must not resolve, and 0.147 for Rounds(0.2, 0.1),
    // which must. Six rounds of one sign reach no more than p = 2 / 64 = 0.031.
    const Case cases[] = {
        // clang-format off
        {"a third of a cycle, every round the same sign", Rounds(0.35, 0.15), true},
        {"the same the other way round", Rounds(-0.35, 0.15), true},
        {"a quarter of a cycle in 10 of 10 rounds", Rounds(0.4, 0.15, 10), true},
        {"a whole cycle", Rounds(1.0, 0.3), true},
        {"certain but below the least effect", Rounds(0.05, 0.02), false},
        {"about a tenth, either sign from round to round", Rounds(0.1, 0.3), false},
        {"an eighth, every round the same sign, the interval reaching below the least effect",
         Rounds(0.125, 0.1), false},
        {"a fifth, the interval beyond the least effect", Rounds(0.2, 0.1), true},
        {"an eighth on average, the interval reaching past zero", Rounds(0.125, 0.3), false},
        {"no difference", Rounds(0.0, 0.2), false},
        {"too few rounds for the level", Rounds(1.0, 0.1, 6), false},
        {"none", {}, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        const PairedComparison comparison = ComparePaired(c.differences);
        EXPECT_EQ(comparison.Resolved, c.resolved) << c.what;
        if (!c.differences.empty()) {
            EXPECT_LE(comparison.Difference.Lower, comparison.Difference.Median) << c.what;
            EXPECT_GE(comparison.Difference.Upper, comparison.Difference.Median) << c.what;
        }
    }
    // One round far out moves neither the verdict nor the interval much.
    std::vector<double> outlier = Rounds(0.35, 0.15);
    // This round was 0.23 and becomes the largest. The 24th value, the upper bound, moves one step
    // from 0.43 to 0.44, while a mean would rise by about 1.28.
    outlier[3] = 40;
    const PairedComparison robust = ComparePaired(outlier);
    EXPECT_TRUE(robust.Resolved);
    EXPECT_LT(robust.Difference.Upper, 1.0);
}

TEST(JudgeRound, RepeatsARoundWithStealOrASlowProbeABoundedNumberOfTimes) {
    struct Case {
        const char* what;
        RoundCheck check;
        double best;
        int repeats;
        RoundVerdict verdict;
    };
    // The probe is judged by its ratio to the best one: 1029 against 1000 passes and 1031 does
    // not. A best of 0 means there is nothing to compare with, and -1 for steal or switches means
    // not known, which must not count as a disturbance.
    const Case cases[] = {
        // clang-format off
        {"quiet", {0, 1000}, 1000, 0, RoundVerdict::Keep},
        {"probe within the limit", {0, 1029}, 1000, 0, RoundVerdict::Keep},
        {"probe over the limit", {0, 1031}, 1000, 0, RoundVerdict::Repeat},
        {"steal", {1, 1000}, 1000, 0, RoundVerdict::Repeat},
        {"steal, repeats left", {2, 1000}, 1000, RoundRepeats - 1, RoundVerdict::Repeat},
        {"steal after every repeat", {2, 1000}, 1000, RoundRepeats, RoundVerdict::KeepDisturbed},
        {"steal unknown, probe quiet", {-1, 1000}, 1000, 0, RoundVerdict::Keep},
        {"no best probe yet", {0, 5000}, 0, 0, RoundVerdict::Keep},
        {"another thread took the core", {0, 1000, 1}, 1000, 0, RoundVerdict::Repeat},
        {"no switch", {0, 1000, 0}, 1000, 0, RoundVerdict::Keep},
        {"switches unknown", {0, 1000, -1}, 1000, 0, RoundVerdict::Keep},
        // A slower clock alone leaves the probe's cycles as they were.
        {"the clock moved", {0, 1000, 0, 0.24, 0.57}, 1000, 0, RoundVerdict::Keep},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(JudgeRound(c.check, c.best, c.repeats), c.verdict) << c.what;
    // The last argument replaces the limit on repeats. At 0 a disturbed round is kept at once and
    // marked as such.
    EXPECT_EQ(JudgeRound({1, 1000}, 1000, 0, 0), RoundVerdict::KeepDisturbed);
}

TEST(DisturbanceOf, TheFirstThatAppliesOfCompetitorStealAndProbe) {
    // All three signs are present here; the next lines take them away one at a time, so each shows
    // the next in rank.
    EXPECT_EQ(DisturbanceOf({3, 2000, 2}, 1000), Disturbance::Competitor);
    EXPECT_EQ(DisturbanceOf({3, 2000, 0}, 1000), Disturbance::Steal);
    EXPECT_EQ(DisturbanceOf({0, 2000, 0}, 1000), Disturbance::SlowProbe);
    EXPECT_EQ(DisturbanceOf({0, 1000, 0}, 1000), Disturbance::None);
}

TEST(BelowFloor, OnlyWhenTheMiddleHalvesDoNotReachTheFloor) {
    const Summary floor = Summarise({1.9, 2.0, 2.0, 2.1});
    EXPECT_FALSE(BelowFloor(Summarise({2.0, 2.1, 2.2, 2.3}), floor));
    // The median, 1.975, is under the floor's 2.0, but the upper quartile is at least 2.0 and so
    // reaches the floor's middle half.
    EXPECT_FALSE(BelowFloor(Summarise({1.9, 1.95, 2.0, 2.05}), floor)) << "within the spreads";
    EXPECT_TRUE(BelowFloor(Summarise({1.7, 1.75, 1.8, 1.82}), floor));
    // An empty summary on either side gives no verdict of being below.
    EXPECT_FALSE(BelowFloor(Summarise({}), floor));
    EXPECT_FALSE(BelowFloor(Summarise({1.0}), Summarise({})));
    // A body that costs its floor, its median a hair under it, is at the floor.
    const Summary exact = Summarise({1.99, 1.995, 2.0, 2.0});
    EXPECT_FALSE(BelowFloor(exact, floor));
    EXPECT_TRUE(AtFloor(exact, floor));
    EXPECT_FALSE(AtFloor(Summarise({2.0, 2.1, 2.2, 2.3}), floor)) << "above it";
    EXPECT_FALSE(AtFloor(Summarise({1.7, 1.75, 1.8, 1.82}), floor)) << "below it";
    // Tight spreads: the resolution of the counter still counts.
    const Summary point = Summarise({2.0, 2.0, 2.0});
    // Both spreads are zero and the gap is 0.001, so the resolution alone decides: the default is
    // finer than the gap, while 0.002 covers it.
    EXPECT_TRUE(BelowFloor(Summarise({1.999, 1.999, 1.999}), point));
    EXPECT_FALSE(BelowFloor(Summarise({1.999, 1.999, 1.999}), point, 0.002));
}

TEST(RoundBelowFloor, BeyondTheFloorsSpreadAndTheResolution) {
    EXPECT_TRUE(RoundBelowFloor(1.08, 2.0, 0.05, 0.001)) << "a Double round under its floor";
    // The gap of 0.04 lies within the spread of 0.05. In the next two lines the spread is 0, and
    // gaps of 0.0005 and 0.002 fall on either side of the resolution of 0.001.
    EXPECT_FALSE(RoundBelowFloor(1.96, 2.0, 0.05, 0.001));
    EXPECT_FALSE(RoundBelowFloor(1.9995, 2.0, 0, 0.001));
    EXPECT_TRUE(RoundBelowFloor(1.998, 2.0, 0, 0.001));
}

TEST(ClockSteady, WhenTheLastSamplesAgreeWithinTheTolerance) {
    struct Case {
        const char* what;
        std::vector<double> samples;
        bool steady;
    };
    // At least five samples are needed and the last five decide, so an early ramp does no harm. In
    // the case within 1 %, 0.2524 and 0.2476 are 1.9 % apart but each is 0.96 % from 0.25: the
    // tolerance is taken from a middle value, not from end to end. Zeros agree with each other and
    // still must not pass.
    const Case cases[] = {
        // clang-format off
        {"too few", {0.25, 0.25, 0.25, 0.25}, false},
        {"five alike", {0.25, 0.25, 0.25, 0.25, 0.25}, true},
        {"a ramp that ended", {0.5, 0.4, 0.3, 0.25, 0.25, 0.251, 0.249, 0.25}, true},
        {"still ramping", {0.5, 0.4, 0.3, 0.28, 0.26, 0.25}, false},
        {"one sample 2 % off", {0.25, 0.25, 0.255, 0.25, 0.25}, false},
        {"all within 1 %", {0.25, 0.2524, 0.25, 0.2476, 0.25}, true},
        {"no clock", {0, 0, 0, 0, 0}, false},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(ClockSteady(c.samples), c.steady) << c.what;
}

}  // namespace
}  // namespace ostravine
