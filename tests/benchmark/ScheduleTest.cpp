// The processor-time check of every timed run, the interleaved schedule of
// "Benchmark All" and the short runs of the precise view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "ScriptedCounter.h"
#include "ShippedCandidates.h"
#include "TestKernels.h"
#include "benchmark/CoreClock.h"
#include "benchmark/Schedule.h"
#include "benchmark/ShortRuns.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A kernel's fixed signature has no room for a counter, so the count is a global that SetUp sets
// back to zero.
std::int64_t calls = 0;
void KERNEL_CC CountingDouble(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    // The kernel does the real subtraction besides counting, so its results are right wherever
    // they are looked at.
    z.Re = x.Re - y.Re;
    z.Im = x.Im - y.Im;
    ++calls;
}

// Puts the counting kernel into the global DoubleFunction for the length of one test and puts the
// former one back afterwards. The tests script wall and processor time through the counter, then
// look at the run returned, at the tally in quality and at the number of kernel calls.
class CpuCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before it is overwritten, or TearDown would have nothing to restore.
        saved_ = DoubleFunction;
        DoubleFunction = &CountingDouble;
        calls = 0;
    }
    void TearDown() override { DoubleFunction = saved_; }

    static BenchmarkArrays<TComplexDouble> Arrays() {
        // Built at the first call and alive until the program ends, so the arrays handed out may
        // refer to it after this function returns.
        static BenchmarkDataSets sets;
        return sets.Plain<DoublePrecision>();
    }

    TimedRun Run(ScriptedCounter& counter, std::int32_t passes = 1) {
        // At 1,000,000,000 ticks per second a tick is a nanosecond, so the scripted wall ticks and
        // processor nanoseconds compare directly. Calls within one test add to the same quality.
        return RunTimed<DoublePrecision>(Arrays(), counter, 1'000'000'000, passes, quality);
    }

    RunQuality quality;
    TDoubleFunction saved_ = nullptr;
};

TEST_F(CpuCheckTest, ARunThatHadTheProcessorIsKeptAtOnce) {
    auto counter = ScriptedCounter::OfRuns({{1000, 1000}});
    const TimedRun run = Run(counter);
    EXPECT_EQ(run.Ticks, 1000);
    EXPECT_EQ(run.CpuNanoseconds, 1000);
    EXPECT_FALSE(run.Busy);
    EXPECT_EQ(quality.Runs, 1);
    EXPECT_EQ(quality.Repeated, 0);
    // One timed pass makes BenchArraySize calls, on top of the checked calls. A second attempt
    // would show here as another BenchArraySize.
    EXPECT_EQ(calls, CheckedCallsPerRun + BenchArraySize);
}

TEST_F(CpuCheckTest, TheShareOfTheProcessorDecidesAtNinetyEightPercent) {
    struct Case {
        std::int64_t cpu;
        bool repeated;
    };
    // The limit itself still passes: 980 of 1000 ns is 98 % and is kept, 979 is 97.9 % and is run
    // again.
    for (const Case c : {Case{980, false}, Case{979, true}, Case{1000, false}, Case{500, true}}) {
        // The tally only grows, so each case needs a fresh one for its count of repeats to be 0 or
        // 1.
        quality = {};
        auto counter = ScriptedCounter::OfRuns({{1000, c.cpu}, {1200, 1200}});
        const TimedRun run = Run(counter);
        EXPECT_EQ(quality.Repeated, c.repeated ? 1 : 0) << c.cpu;
        // A repeated run is replaced by its repeat, even a slower one.
        EXPECT_EQ(run.Ticks, c.repeated ? 1200 : 1000) << c.cpu;
        // The second scripted run is taken up only by a repeat, so this count tells a kept run
        // from one that was tried again.
        EXPECT_EQ(counter.RunsUsed(), c.repeated ? 2u : 1u);
    }
}

TEST_F(CpuCheckTest, AMachineThatStaysBusyGivesTheFastestAttemptMarkedBusy) {
    std::vector<ScriptedCounter::Run> script;
    // Half the wall time is far below 98 %, so no attempt passes and the repeats run out.
    for (std::int64_t wall : {1500, 1300, 1400, 1350, 1600}) script.push_back({wall, wall / 2});
    // The script needs one entry for the first attempt and one for each repeat. If BusyRepeats
    // changes, this stops the test before the script fits no longer.
    ASSERT_EQ(script.size(), static_cast<std::size_t>(BusyRepeats + 1));
    auto counter = ScriptedCounter::OfRuns(script);
    const TimedRun run = Run(counter, 2);
    EXPECT_EQ(run.Ticks, 1300);
    EXPECT_TRUE(run.Busy);
    // The five attempts count as one run; the four after the first are counted as repeats.
    EXPECT_EQ(quality.Runs, 1);
    EXPECT_EQ(quality.Repeated, BusyRepeats);
    EXPECT_EQ(quality.StayedBusy, 1);
    // One checked pass, then every attempt's timed passes.
    EXPECT_EQ(calls, CheckedCallsPerRun + std::int64_t{BusyRepeats + 1} * 2 * BenchArraySize);
}

TEST_F(CpuCheckTest, RepeatsStopWhenTheirTimeExceedsTheBudget) {
    // Half a second of kept runs allows 0.25 s + 2 s of discarded attempts;
    // 2.2 s have gone already, so a busy 0.1 s run is kept at once.
    quality.KeptSeconds = 0.5;
    quality.DiscardedSeconds = 2.2;
    // The first run had the processor for 10 % of its time and would normally be repeated.
    // Discarding it would make 2.2 + 0.1 = 2.3 s, over the 2.25 s allowed. The second entry must
    // stay unused.
    auto counter = ScriptedCounter::OfRuns({{100'000'000, 10'000'000}, {1, 1}});
    const TimedRun run = Run(counter);
    EXPECT_TRUE(run.Busy);
    EXPECT_EQ(run.Ticks, 100'000'000);
    EXPECT_EQ(counter.RunsUsed(), 1u);
    EXPECT_EQ(quality.Repeated, 0);
    EXPECT_EQ(quality.StayedBusy, 1);
    // With 0.1 s more of budget it would have been repeated.
    RunQuality roomy;
    roomy.KeptSeconds = 0.5;
    // Discarding the same 0.1 s run now makes 2.1 + 0.1 = 2.2 s, which is within the 2.25 s.
    roomy.DiscardedSeconds = 2.1;
    auto again = ScriptedCounter::OfRuns({{100'000'000, 10'000'000}, {90'000'000, 90'000'000}});
    const TimedRun repeated = RunTimed<DoublePrecision>(Arrays(), again, 1'000'000'000, 1, roomy);
    EXPECT_FALSE(repeated.Busy);
    EXPECT_EQ(repeated.Ticks, 90'000'000);
    // The discarded attempt's wall time goes to one sum and the kept repeat's to the other: 2.1 +
    // 0.1 = 2.2 s and 0.5 + 0.09 = 0.59 s. Later runs of the same tally are judged by both.
    EXPECT_NEAR(roomy.DiscardedSeconds, 2.2, 1e-9);
    EXPECT_NEAR(roomy.KeptSeconds, 0.59, 1e-9);
}

TEST_F(CpuCheckTest, AnUnreadableProcessorTimeTakesTheRunAsItComes) {
    // A negative processor time stands for one that could not be read. No share can be formed from
    // it, so the run is not repeated, and the negative value is passed on to the caller.
    auto counter = ScriptedCounter::OfRuns({{1000, -1}});
    const TimedRun run = Run(counter);
    EXPECT_EQ(run.Ticks, 1000);
    EXPECT_LT(run.CpuNanoseconds, 0);
    EXPECT_EQ(quality.Repeated, 0);
}

// A tally of runs kept, repeated, kept busy and of busy figures.
RunQuality Tally(int runs, int repeated, int stayedBusy, int busyFigures) {
    // Counts not given here keep their defaults, so a notice built from two such tallies has no
    // disturbed rounds or clocks to report.
    RunQuality quality;
    quality.Runs = runs;
    quality.Repeated = repeated;
    quality.StayedBusy = stayedBusy;
    quality.BusyFigures = busyFigures;
    return quality;
}

TEST(BusyNotice, SpeaksOnlyOfFiguresThatRestOnBusyRuns) {
    // The notice speaks of what was added between two tallies, so the counts here must not show up
    // in its text.
    const RunQuality before = Tally(10, 2, 1, 0);
    // Busy runs that no figure rests on (a faster run of the same figure was clean) go unsaid.
    EXPECT_EQ(BusyNotice(before, Tally(40, 19, 3, 0)), "");
    // The differences give the numbers expected below: 2 - 0 = 2 figures, 4 - 1 = 3 busy runs, 40
    // - 10 = 30 runs.
    const std::string notice = BusyNotice(before, Tally(40, 12, 4, 2));
    EXPECT_THAT(notice, HasSubstr("busy: 2 figures rest"));
    EXPECT_THAT(notice, HasSubstr("(3 of 30 runs)"));
    EXPECT_THAT(notice, HasSubstr("98 %"));
}

TEST(BusyNotice, AReportFigureCountsWhenItsFastestRunStayedBusy) {
    SubBenchmarkRuns runs;
    runs.TicksPerSecond = 1;
    runs.Runs = {TimedRun{30, 30, false}, TimedRun{20, 5, true}, TimedRun{25, 25, false}};
    EXPECT_TRUE(runs.FastestBusy());
    // With the busy run slowed from 20 to 40 ticks, the fastest is the clean one of 25. A busy run
    // that is not the fastest does not mark the figure.
    runs.Runs[1].Ticks = 40;
    EXPECT_FALSE(runs.FastestBusy());
}

// The host's disturbance as scripted: one check a round, quiet once the script ends.
class ScriptedWatch final : public HostWatch {
public:
    explicit ScriptedWatch(std::vector<RoundCheck> checks = {}) : checks_(std::move(checks)) {}
    void BeginRound() override { ++begun; }
    RoundCheck EndRound() override {
        // Hands out the scripted checks in order, one for each call, so a repeated round uses up a
        // check of its own.
        if (next_ < checks_.size()) return checks_[next_++];
        // No steal, and a probe equal to the best, which is as quiet as a check can be.
        return RoundCheck{0, 1000};
    }
    // A constant best lets the scripted probes be read as shares of it: 1100 is 10 % over and
    // disturbs, as the limit is 3 %.
    double BestProbeCycles() override { return 1000; }
    int begun = 0;

private:
    std::vector<RoundCheck> checks_;
    std::size_t next_ = 0;
};

TEST(BusyNotice, NamesWhatDisturbedTheRoundsWithCountsThatAddUp) {
    const RunQuality before{};
    RunQuality after{};
    after.DisturbedRounds = 4;
    after.DisturbedByCompetitor = 3;
    after.DisturbedByProbe = 1;
    // The whole text is compared, so a cause with a count of zero, here steal time, must be left
    // out altogether.
    EXPECT_EQ(BusyNotice(before, after),
              "The machine was busy: the timed runs were disturbed 4 times (3 by another thread on its processor, 1 "
              "by an x87 probe more than 3 % over its best in core cycles), and each time the round was run again "
              "until it was quiet.");
    // One more disturbance, by steal time, keeps the causes adding up: 3 + 1 + 1 = 5.
    after.DisturbedRounds = 5;
    after.DisturbedBySteal = 1;
    after.StayedDisturbed = 1;
    EXPECT_THAT(BusyNotice(before, after), HasSubstr("5 times (3 by another thread on its processor, 1 by steal time "
                                                     "on the processor, 1 by an x87 probe"));
    EXPECT_THAT(BusyNotice(before, after),
                HasSubstr("; 1 round stayed disturbed after every repeat: the figures of it may be too slow and "
                          "resolve no difference."));
    // When figures also rest on busy runs, that sentence comes first and the disturbances follow
    // in a sentence of their own.
    after.BusyFigures = 2;
    const std::string both = BusyNotice(before, after);
    EXPECT_THAT(both, HasSubstr("The machine was busy: 2 figures rest"));
    EXPECT_THAT(both, HasSubstr(" The timed runs were disturbed 5 times"));
    // Equal tallies mean nothing happened in between, however large their counts are.
    EXPECT_EQ(BusyNotice(after, after), "");
}

TEST(BusyNotice, AFigureWithNoTimeLeftSaysSoAndNotThatItLackedTheProcessor) {
    RunQuality after{};
    after.Runs = 100;
    after.NoTimeFigures = 1;
    const std::string notice = BusyNotice(RunQuality{}, after);
    EXPECT_THAT(notice, HasSubstr("The machine was busy: 1 precise figure rests on short runs that left the body no "
                                  "time"));
    // The 98 % belongs to runs that lacked the processor, and no figure here rests on such a run.
    EXPECT_THAT(notice, Not(HasSubstr("98 %")));
}

TEST(BusyNotice, AClockThatMovedIsAClockChangeWithItsRange) {
    RunQuality before{};
    before.RoundClocks = {0.5};  // an earlier run at 2 GHz is not this one's
    RunQuality after = before;
    // The new clocks differ by 0.26 / 0.25, or 4 %, and so go unsaid. Were the earlier 0.5 counted
    // with them, the spread would be twofold and a notice would appear.
    after.RoundClocks.insert(after.RoundClocks.end(), {0.25, 0.26, 0.25});
    EXPECT_EQ(BusyNotice(before, after), "") << "within 5 %";
    // Clocks are in nanoseconds per cycle, so GHz is the reciprocal: this entry is 1.75 GHz, and
    // the smallest, 0.25, is the 4.00 GHz of the upper end.
    after.RoundClocks.push_back(1 / 1.75);
    EXPECT_EQ(BusyNotice(before, after),
              "The core's clock ran between 1.75 and 4.00 GHz over the short runs: their figures in cycles are taken "
              "at each round's own clock, those in nanoseconds moved with it.");
    after.DisturbedRounds = 1;
    after.DisturbedBySteal = 1;
    EXPECT_THAT(BusyNotice(before, after), HasSubstr("until it was quiet. The core's clock ran between 1.75 and 4.00"));
}

// Runners that only note who ran when, with scripted ticks.
struct Journal {
    // One list shared by the fakes of a test, so that the order across candidates can be seen, not
    // only that within one.
    std::vector<std::string> order;
};

// Makes a candidate that returns scripted ticks in place of timing a kernel. Both variants draw
// from the one list: when a turn runs plain and then aligned, entries 0, 2, 4 are plain and 1, 3,
// 5 aligned. The journal is held by reference and must outlive the candidate.
ScheduledCandidate Fake(Journal& journal, const std::string& name, std::vector<std::int64_t> ticks,
                        int failAtCall = -1) {
    // Held by a shared pointer so that copies of the runner go on through the same list instead of
    // each starting at its beginning.
    auto next = std::make_shared<std::size_t>(0);
    ScheduledCandidate candidate;
    candidate.Precision = DoublePrecision::Word;
    candidate.Name = name;
    candidate.Run = [&journal, name, ticks, failAtCall, next](BenchVariant variant, std::int32_t passes,
                                                              PerformanceCounter&, std::int64_t, RunQuality& quality) {
        EXPECT_EQ(passes, BenchRepeats + 1);
        // Noted before the failure below, so a call that throws still appears in the journal.
        journal.order.push_back(name + "/" + VariantWord(variant));
        // The position does not advance on a failure, so another call would fail in the same way.
        if (static_cast<int>(*next) == failAtCall) throw MessageError("QueryPerformanceCounter failed");
        ++quality.Runs;
        // at() throws once the list is used up, so a candidate called more often than scripted
        // cannot pass unnoticed.
        return TimedRun{ticks.at((*next)++), -1, false};
    };
    return candidate;
}

TEST(Interleaved, RunsRoundByRoundAndKeepsTheFastestOfEachVariant) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {
        Fake(journal, "A", {500'000'000, 400'000'000, 300'000'000, 500'000'000, 600'000'000, 400'000'000}),
        Fake(journal, "B", {100'000'000, 100'000'000, 100'000'000, 100'000'000, 50'000'000, 200'000'000}),
    };
    // Gives only the frequency, which turns ticks into seconds. The fakes take no readings, so the
    // list of them is empty.
    ScriptedCounter counter(1'000'000'000, {});
    ScriptedWatch watch;
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    const std::vector<CandidateFigures> figures = RunInterleaved(candidates, counter, quality, log, progress, watch);
    EXPECT_EQ(quality.BusyFigures, 0);
    // Each round goes through the candidates in turn, plain before aligned, instead of finishing A
    // before B starts.
    EXPECT_THAT(journal.order, ElementsAre("A/plain", "A/aligned", "B/plain", "B/aligned", "A/plain", "A/aligned",
                                           "B/plain", "B/aligned", "A/plain", "A/aligned", "B/plain", "B/aligned"));
    ASSERT_EQ(figures.size(), 2u);
    // 300 × seconds of the fastest run: plain runs are ticks 0, 2, 4, aligned 1, 3, 5.
    EXPECT_FALSE(figures[0].Failed);
    EXPECT_EQ(figures[0].Plain, 90);     // 0.3 s
    EXPECT_EQ(figures[0].Aligned, 120);  // 0.4 s
    EXPECT_EQ(figures[1].Plain, 15);     // 0.05 s
    // B's aligned runs took 0.1, 0.1 and 0.2 s, and 300 × 0.1 is 30.
    EXPECT_EQ(figures[1].Aligned, 30);
    EXPECT_EQ(quality.Runs, 12);
    const TimingSeries* series = log.FindSeries(DoublePrecision::Word, "A", BenchVariant::Aligned);
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->ReportRuns.size(), static_cast<std::size_t>(BenchRuns));
    // The series keeps the runs in the order they were made, not by speed. A's first aligned run
    // is entry 1 of its list, 0.4 s, shared among the calls of its passes.
    EXPECT_DOUBLE_EQ(series->ReportRuns[0].NsPerCall, 4e8 / (double(BenchRepeats + 1) * BenchArraySize));
}

TEST(Interleaved, AFailedCandidateRunsNoMoreAndTheOthersGoOn) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {
        Fake(journal, "A", std::vector<std::int64_t>(6, 1'000'000), 3),
        Fake(journal, "B", std::vector<std::int64_t>(6, 1'000'000)),
    };
    ScriptedCounter counter(1'000'000'000, {});
    ScriptedWatch watch;
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    const std::vector<CandidateFigures> figures = RunInterleaved(candidates, counter, quality, log, progress, watch);
    EXPECT_TRUE(figures[0].Failed);
    EXPECT_FALSE(figures[1].Failed);
    // Call 3, counted from zero, is the aligned run of the second round. A's plain run has been
    // made twice by then, and no third follows.
    EXPECT_EQ(std::count(journal.order.begin(), journal.order.end(), "A/plain"), 2);
    EXPECT_EQ(std::count(journal.order.begin(), journal.order.end(), "B/aligned"), BenchRuns);
    // The runs A completed before its failure are not left in the log either.
    EXPECT_EQ(log.FindSeries(DoublePrecision::Word, "A", BenchVariant::Plain), nullptr);
}

TEST(Interleaved, ATurnTheHostDisturbedIsRunAgainAndCounted) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {
        Fake(journal, "A", {9, 9, 1, 1, 1, 1, 1, 1, 1, 1}),
        Fake(journal, "B", std::vector<std::int64_t>(8, 1)),
    };
    ScriptedCounter counter(1'000'000'000, {});
    // A's first turn: steal; B's first: a probe 10 % over the best; then quiet.
    ScriptedWatch watch({{1, 1000}, {0, 1000}, {0, 1100}});
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    const std::vector<CandidateFigures> figures = RunInterleaved(candidates, counter, quality, log, progress, watch);
    // Only the disturbed turn is repeated, at once and with both its variants, before the next
    // candidate has its turn.
    EXPECT_THAT(journal.order, ElementsAre("A/plain", "A/aligned", "A/plain", "A/aligned", "B/plain", "B/aligned",
                                           "B/plain", "B/aligned", "A/plain", "A/aligned", "B/plain", "B/aligned",
                                           "A/plain", "A/aligned", "B/plain", "B/aligned"));
    EXPECT_EQ(quality.DisturbedRounds, 2);
    EXPECT_EQ(quality.StayedDisturbed, 0);
    // The disturbed attempt's runs are not among the kept.
    EXPECT_EQ(log.FindSeries(DoublePrecision::Word, "A", BenchVariant::Plain)->ReportRuns.size(),
              static_cast<std::size_t>(BenchRuns));
    EXPECT_FALSE(figures[0].Failed);
}

TEST(Interleaved, ATurnThatStaysDisturbedIsKeptAfterItsRepeatsAndCountedSo) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {
        Fake(journal, "A", std::vector<std::int64_t>(2 * BenchRuns * (RoundRepeats + 1), 1))};
    ScriptedCounter counter(1'000'000'000, {});
    // One disturbed check for every attempt: BenchRuns turns, each tried once and then
    // RoundRepeats times more.
    ScriptedWatch watch(std::vector<RoundCheck>(BenchRuns * (RoundRepeats + 1), RoundCheck{3, 1000}));
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    const std::vector<CandidateFigures> figures = RunInterleaved(candidates, counter, quality, log, progress, watch);
    EXPECT_EQ(watch.begun, BenchRuns * (RoundRepeats + 1));
    // Each disturbed attempt counts here, while StayedDisturbed below counts a turn once, when its
    // last repeat was disturbed too.
    EXPECT_EQ(quality.DisturbedRounds, BenchRuns * (RoundRepeats + 1));
    EXPECT_EQ(quality.StayedDisturbed, BenchRuns);
    EXPECT_FALSE(figures[0].Failed);
    EXPECT_THAT(BusyNotice(RunQuality{}, quality), HasSubstr("3 rounds stayed disturbed"));
}

TEST(Interleaved, WithoutAFrequencyEveryCandidateFailsAndNothingRuns) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {Fake(journal, "A", {1}), Fake(journal, "B", {1})};
    ScriptedCounter counter(std::nullopt, {});
    ScriptedWatch watch;
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    for (const CandidateFigures& figures : RunInterleaved(candidates, counter, quality, log, progress, watch)) {
        // Without a frequency, ticks cannot be turned into seconds. Each candidate still gets its
        // entry in the result, marked as failed.
        EXPECT_TRUE(figures.Failed);
    }
    EXPECT_TRUE(journal.order.empty());
}

TEST(Interleaved, CountsAFigureWhoseFastestRunStayedBusy) {
    int call = 0;
    ScheduledCandidate candidate;
    candidate.Precision = DoublePrecision::Word;
    candidate.Name = "A";
    // Plain runs 3, 2, 1 ticks, the fastest busy; aligned runs 1, 2, 3, the slow ones busy.
    candidate.Run = [&call](BenchVariant variant, std::int32_t, PerformanceCounter&, std::int64_t, RunQuality&) {
        // Two calls make a round, plain and then aligned, so calls 0 and 1 give round 0 and calls
        // 4 and 5 give round 2.
        const int round = call++ / 2;
        return variant == BenchVariant::Plain ? TimedRun{3 - round, -1, round == 2}
                                              : TimedRun{1 + round, -1, round > 0};
    };
    ScriptedCounter counter(1'000'000'000, {});
    ScriptedWatch watch;
    RunQuality quality;
    TimingLog log;
    SilentProgress progress;
    RunInterleaved({candidate}, counter, quality, log, progress, watch);
    // Only the plain figure counts, as its fastest run, 1 tick in round 2, was busy. The aligned
    // figure rests on its clean run of round 0, although two slower ones were busy.
    EXPECT_EQ(quality.BusyFigures, 1);
}

class RecordingProgress final : public ProgressSink {
public:
    void Begin(const std::string& title, int steps) override { events.push_back(title + " " + std::to_string(steps)); }
    void Step(const std::string& item) override { events.push_back(item); }
    void End() override { events.push_back("end"); }
    std::vector<std::string> events;
};

TEST(Interleaved, NamesTheCandidateAtHandForEveryRound) {
    Journal journal;
    const std::vector<ScheduledCandidate> candidates = {Fake(journal, "A", std::vector<std::int64_t>(6, 1))};
    ScriptedCounter counter(1'000'000'000, {});
    ScriptedWatch watch;
    RunQuality quality;
    TimingLog log;
    RecordingProgress progress;
    RunInterleaved(candidates, counter, quality, log, progress, watch);
    // The number of steps is candidates times rounds, here 1 × 3, and the name is given with its
    // precision and round.
    EXPECT_THAT(progress.events, ElementsAre("Benchmark All 3", "Double A, round 1 of 3", "Double A, round 2 of 3",
                                             "Double A, round 3 of 3", "end"));
}

TEST(Interleaved, TheRealCandidatesAreListedInTheReportsOrder) {
    std::vector<std::string> names;
    for (const ScheduledCandidate& candidate : AllCandidates())
        names.push_back(candidate.Precision + " " + candidate.Name);
    // The order is compared along with the names, so a candidate that is added, dropped or moved
    // must change in both lists.
    EXPECT_EQ(names, shipped::InRunOrder(" ", true));
}

// Takes the place of the window that RecordFigures writes to; this test looks only at the report
// lines and the text shown.
class RecordingScheduleDisplay final : public SpreadDisplay {
public:
    void SetText(SpreadEdit, const std::string&) override {}
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}
};

TEST(RecordFigures, AddsTheDriversLineOrItsFailureLine) {
    const TDoubleFunction saved = DoubleFunction;
    DoubleFunction = &RegtSubQMVIA32_2_Double;
    // The digit comes from the kernel's address, which can differ from build to build, so it is
    // worked out here and not written into the expected lines.
    const std::string digit(1, AddressDigit(DoubleFunction));
    VectorReportLines report;
    RecordingScheduleDisplay display;
    std::vector<std::string> shown;
    auto show = [&shown](const std::string& text) { shown.push_back(text); };
    // The slower one is recorded first on purpose: the report must put 12 + 11 = 23 before 14 + 13
    // = 27, whatever the order of the calls.
    RecordFigures<DoublePrecision>("Slow", CandidateFigures{false, 14, 13}, report, display, show);
    RecordFigures<DoublePrecision>("Fast", CandidateFigures{false, 12, 11}, report, display, show);
    RecordFigures<DoublePrecision>("Broken", CandidateFigures{true, 0, 0}, report, display, show);
    EXPECT_THAT(report.Lines(),
                ElementsAre("Fast\tDouble\t" + digit + "\t12\t11\t23", "Slow\tDouble\t" + digit + "\t14\t13\t27",
                            "Broken\tDouble\t" + digit + "\tFailed\t9999\t9999"));
    // The sums are shown in the order of the calls, unlike the sorted report, and the failed
    // candidate shows none.
    EXPECT_THAT(shown, ElementsAre("27", "23"));
    // DoubleFunction is global, so the next test would otherwise find this kernel in it.
    DoubleFunction = saved;
}

TEST(ShortRuns, GiveEveryCandidateAndTheEmptyOneTheirRunsAndMeasureTheClockEachRound) {
    CreateBenchmarkDataSets();
    InitialiseFpuAtStartup();
    TimingLog log;
    log.Remember(TimedCandidate{DoublePrecision::Word, "RegtSubQMVIA32_1",
                                RunnerOf<DoublePrecision>(&RegtSubQMVIA32_1_Double),
                                KernelExtentOf(&RegtSubQMVIA32_1_Double), false, false});
    // This kernel faults, to show that a failing candidate neither stops the others nor leaves the
    // floating-point state changed.
    log.Remember(TimedCandidate{DoublePrecision::Word, "faulty", RunnerOf<DoublePrecision>(&TestZeroDivide_Double),
                                std::nullopt, false, false});
    const TDoubleFunction before = DoubleFunction;
    RunQuality quality;
    SilentProgress progress;
    CollectShortRuns(log, SystemPerformanceCounter(), quality, progress, 4);
    EXPECT_EQ(DoubleFunction, before);
    EXPECT_EQ(log.NsPerCycle.size(), 4u);
    // The test never remembered the empty candidate; CollectShortRuns runs it of its own accord,
    // under LoopCostName.
    for (const char* name : {"RegtSubQMVIA32_1", LoopCostName}) {
        for (BenchVariant variant : BenchVariants) {
            const TimingSeries* series = log.FindSeries(DoublePrecision::Word, name, variant);
            ASSERT_NE(series, nullptr) << name;
            ASSERT_EQ(series->ShortRuns.size(), 4u) << name;
            EXPECT_EQ(series->ShortRuns[0].Calls, std::int64_t{ShortRunPasses} * BenchArraySize);
            EXPECT_TRUE(series->ReportRuns.empty());
        }
    }
    // The faulting candidate failed in its first short run and ran no more.
    EXPECT_EQ(log.FindSeries(DoublePrecision::Word, "faulty", BenchVariant::Plain), nullptr);
    // Only the bits in the mask are compared, 0 to 5 and 8 to 12. After the fault they must again
    // be those of the default control word.
    EXPECT_EQ(ReadControlWord() & 0x1F3F, DefaultControlWord & 0x1F3F);
    // A second call with as many wanted has nothing left to do.
    CollectShortRuns(log, SystemPerformanceCounter(), quality, progress, 4);
    // The number wanted is a total and not an addition: four rounds are there already, so not even
    // the clock is measured again.
    EXPECT_EQ(log.NsPerCycle.size(), 4u);
    EXPECT_EQ(MostShortRuns(log), 4);
}

TEST(CoreClock, TheFastestStretchOfTheChainGivesNanosecondsPerCycle) {
    // Five stretches of 100,000 dependent additions, the fastest 40,000 ns.
    ScriptedCounter counter(1'000'000'000, ScriptedCounter::Durations({50'000, 41'000, 40'000, 45'000, 60'000}));
    // At this frequency a tick is a nanosecond: 40,000 ns / 100,000 cycles = 0.4. The fastest
    // stretch counts, since an interruption can only lengthen one.
    EXPECT_DOUBLE_EQ(MeasureNsPerCycle(counter), 0.4);
    // The second reading fails, so the first stretch has a start and no end, and the measurement
    // must throw instead of returning a number.
    ScriptedCounter failing(1'000'000'000, ScriptedCounter::Readings{1, std::nullopt});
    EXPECT_THROW(MeasureNsPerCycle(failing), MessageError);
}

}  // namespace
}  // namespace ostravine

namespace ostravine {
namespace {

TEST(StandardErrorProgress, WritesOneLineAStepWithItsCount) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    // Text still buffered must go to the real stderr before the descriptor is switched, or it
    // would land in the capture.
    std::fflush(stderr);
    // A second descriptor keeps the real stderr open while its number points to the temporary
    // file.
    const int saved = dup(fileno(stderr));
    ASSERT_GE(dup2(fileno(capture), fileno(stderr)), 0);
    StandardErrorProgress progress;
    progress.Begin("Validate All", 10);
    progress.Step("Extended RegtSubQMVPas1");
    progress.Step("Extended RegtSubQMVIA32_1");
    progress.End();
    // Flushed before the switch back, so that the progress lines reach the capture and not the
    // terminal.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::rewind(capture);
    char text[256] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    // Begin and End write nothing themselves; each step repeats the title and counts from 1
    // against the total given to Begin.
    EXPECT_EQ(std::string(text, read),
              "Validate All [1/10] Extended RegtSubQMVPas1\nValidate All [2/10] Extended RegtSubQMVIA32_1\n");
}

}  // namespace
}  // namespace ostravine
