// When a ranking run knows enough, and the table it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "benchmark/PreciseFigures.h"
#include "benchmark/Ranking.h"
#include "benchmark/Timings.h"

namespace ostravine {
namespace {

using ::testing::HasSubstr;

constexpr double RankedClock = 0.25;  // ns per cycle
constexpr int RankedRounds = 12;

// Double candidates over 12 rounds, each figure in cycles round by round.
// A and B lie 0.2 cycles apart; C is B within a hundredth; D lies 0.06
// above C with a spread that lets its interval reach from 0.01 to 0.11.
TimingLog RankedLog(bool withOpenStep, bool calledB = false) {
    TimingLog log;
    for (int r = 0; r < RankedRounds; ++r) {
        log.Rounds.push_back(ShortRound{RankedClock, 0, 1000, 0, false});
        log.NsPerCycle.push_back(RankedClock);
    }
    const auto add = [&log](const std::string& name, bool called, const std::function<double(int)>& cycles) {
        log.Remember(TimedCandidate{DoublePrecision::Word, name, {}, std::nullopt, false, false, false});
        for (BenchVariant variant : BenchVariants) {
            for (int r = 0; r < RankedRounds; ++r) {
                const double ns = cycles(r) * RankedClock;
                log.Series(DoublePrecision::Word, name, variant)
                    .ShortRuns.push_back(RunSample{ns, ns, 150'000, false, called ? -1 : 8 * ns, 0.1, r, called});
            }
        }
    };
    add("A", false, [](int r) { return 2.0 + (r % 2 ? 0.002 : -0.002); });
    add("B", calledB, [](int r) { return 2.2 + (r % 2 ? 0.003 : -0.003); });
    add("C", false, [](int r) { return 2.2 + (r % 2 ? -0.004 : 0.005); });
    if (withOpenStep) add("D", false, [](int r) { return 2.26 + (r % 2 ? 0.054 : -0.045); });
    return log;
}

const PreciseFigure& Figure(const PreciseReport& report, const std::string& name) {
    for (const PreciseFigure& figure : report.Figures) {
        if (figure.Name == name && figure.Variant == BenchVariant::Plain) return figure;
    }
    throw std::runtime_error("no figure " + name);
}

TEST(Ranking, EachStepResolvedTiedOrOpenAtTheLeastEffect) {
    const PreciseReport report = ComputePreciseReport(RankedLog(true), RankLeastEffectCycles);
    EXPECT_EQ(StepStateOf(Figure(report, "B")), StepState::Resolved);
    EXPECT_EQ(StepStateOf(Figure(report, "D")), StepState::Open);
    const PreciseFigure& c = Figure(report, "C");
    // B and C lie within a hundredth: whichever is called faster, the step is a tie.
    EXPECT_EQ(StepStateOf(Figure(report, c.Faster == "B" ? "C" : "B")), StepState::Tied);
    EXPECT_FALSE(RankingSettled(report));
    EXPECT_TRUE(RankingSettled(ComputePreciseReport(RankedLog(false), RankLeastEffectCycles)));
    // A larger least effect makes the same rounds a tie...
    EXPECT_TRUE(RankingSettled(ComputePreciseReport(RankedLog(true), 0.12)));
    // ...and one under the spread of the tie leaves it open.
    EXPECT_FALSE(RankingSettled(ComputePreciseReport(RankedLog(false), 0.005)));
    // The fastest of a group has no step to settle.
    EXPECT_TRUE(RankingSettled(PreciseReport{}));
}

TEST(Ranking, RoundsThatStayedDisturbedOrRunsThatLackedTheProcessorResolveNothing) {
    TimingLog disturbed = RankedLog(false);
    for (ShortRound& round : disturbed.Rounds) round.Disturbed = true;
    PreciseReport report = ComputePreciseReport(disturbed, RankLeastEffectCycles);
    EXPECT_EQ(StepStateOf(Figure(report, "B")), StepState::Open);
    EXPECT_NEAR(Figure(report, "B").NetCycles.Median, 2.2, 0.01) << "the figure itself stays";
    // Half the rounds of B lacked the processor: the other half still decide.
    TimingLog busy = RankedLog(false);
    for (BenchVariant variant : BenchVariants) {
        std::vector<RunSample>& runs = busy.Series(DoublePrecision::Word, "B", variant).ShortRuns;
        for (std::size_t r = 0; r < runs.size(); r += 2) runs[r].Busy = true;
    }
    report = ComputePreciseReport(busy, RankLeastEffectCycles);
    ASSERT_TRUE(Figure(report, "B").AgainstFaster);
    EXPECT_EQ(Figure(report, "B").AgainstFaster->Difference.Count, RankedRounds / 2);
}

TEST(Ranking, TheRatioToTheFasterIsTakenRoundByRound) {
    const PreciseReport report = ComputePreciseReport(RankedLog(false), RankLeastEffectCycles);
    const PreciseFigure& b = Figure(report, "B");
    ASSERT_TRUE(b.RatioToFaster);
    EXPECT_NEAR(b.RatioToFaster->Median, 2.2 / 2.0, 0.003);
    EXPECT_LT(b.RatioToFaster->Lower, b.RatioToFaster->Median);
    EXPECT_GT(b.RatioToFaster->Upper, b.RatioToFaster->Median);
    EXPECT_FALSE(Figure(report, "A").RatioToFaster);
}

TEST(RankingTable, ALineAFigureFastestFirstWithItsStep) {
    const PreciseReport report = ComputePreciseReport(RankedLog(true, true), RankLeastEffectCycles);
    const std::string table = RankingTable(report, RankingRun{0.84, true});
    EXPECT_THAT(table, HasSubstr("Ranking: 12 rounds in 0.84 s, least effect 0.050 cycles, 99 % intervals; 2 steps "
                                 "still open when the time budget ended.\n"));
    std::istringstream lines(table);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 2u + 2 * 4) << table;
    EXPECT_THAT(rows[1], HasSubstr("Throughput"));
    EXPECT_THAT(rows[2], HasSubstr("Double    plain   1  A "));
    EXPECT_THAT(rows[2], HasSubstr("2.000"));
    EXPECT_THAT(rows[2], HasSubstr("16.000"));
    EXPECT_EQ(rows[2].find('['), std::string::npos) << "the fastest has nothing to compare with";
    // B was called: its latency is unknown, and its name says how it was timed.
    EXPECT_THAT(rows[3], HasSubstr("2  B (called)"));
    EXPECT_THAT(rows[3], HasSubstr("  -  "));
    EXPECT_THAT(rows[3], HasSubstr("1.100 ["));
    EXPECT_THAT(rows[3], HasSubstr("+0.200 [+0.19"));
    EXPECT_THAT(rows[3], ::testing::EndsWith("resolved"));
    EXPECT_THAT(rows[5], HasSubstr("4  D "));
    EXPECT_THAT(rows[5], ::testing::EndsWith("open"));
    EXPECT_THAT(rows[6], HasSubstr("Double    aligned 1  A "));
    EXPECT_THAT(RankingTable(ComputePreciseReport(RankedLog(false), RankLeastEffectCycles), RankingRun{0.25, false}),
                HasSubstr("; every step resolved or tied.\n"));
}

}  // namespace
}  // namespace ostravine
