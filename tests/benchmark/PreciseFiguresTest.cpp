// The precise view's statistics, the resolution of differences, and the
// export of the timings as JSON and CSV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "TestKernels.h"
#include "benchmark/PreciseFigures.h"
#include "benchmark/TimingExport.h"
#include "benchmark/Timings.h"
#include "kernels/KernelExtents.h"

namespace ostravine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The input is unsorted on purpose. With five values the quartiles fall on the 2nd and 4th sorted
// value; with four the median lies halfway between 2 and 3.
TEST(Summarise, QuartilesInterpolateBetweenTheSortedValues) {
    const Summary s = Summarise({5, 1, 4, 2, 3});
    EXPECT_EQ(s.Count, 5);
    EXPECT_DOUBLE_EQ(s.Min, 1);
    EXPECT_DOUBLE_EQ(s.Lower, 2);
    EXPECT_DOUBLE_EQ(s.Median, 3);
    EXPECT_DOUBLE_EQ(s.Upper, 4);
    EXPECT_DOUBLE_EQ(s.Max, 5);
    EXPECT_DOUBLE_EQ(s.Mean, 3);
    // The squared deviations add up to 10 and are divided by n - 1 = 4, the sample form; dividing
    // by n would give 2.
    EXPECT_DOUBLE_EQ(s.StdDev, std::sqrt(2.5));
    EXPECT_DOUBLE_EQ(Summarise({1, 2, 3, 4}).Median, 2.5);
    EXPECT_DOUBLE_EQ(Summarise({7}).Spread(), 0);
    EXPECT_EQ(Summarise({}).Count, 0);
}

// One short run of 400,000 calls. A latency of -1 stands for none measured, and such a run adds
// nothing to the latency figures.
RunSample Sample(double ns, int round, double latency = -1, double loop = 0.5) {
    return RunSample{ns, ns, 400'000, false, latency, loop, round, false};
}

// Double: the reference, a faster candidate, a slower one within noise of
// the reference, the floor and the empty candidate, over 12 rounds whose
// clock drifts from 0.5 to 0.555 ns per cycle; every body drifts with it.
TimingLog SyntheticLog(double fastNs = 0.8) {
    TimingLog log;
    constexpr int rounds = 12;
    for (int r = 0; r < rounds; ++r) {
        const double clock = 0.5 * (1 + 0.01 * r);
        // Round 3 alone carries one repeat, which the report has to count as one repeated round.
        log.Rounds.push_back(ShortRound{clock, 0, 1000, r == 3 ? 1 : 0, false});
        log.NsPerCycle.push_back(clock);
    }
    const auto add = [&log](const std::string& name, bool loop, bool floor, auto nsOfRound) {
        // The entry lies 60 bytes into a 64-byte line and the body is 8 bytes long, so it ends in
        // the next line. The CSV test relies on both facts.
        log.Remember(TimedCandidate{DoublePrecision::Word, name, {}, KernelExtent{0x1000 + 60, 8}, loop, false, floor});
        for (BenchVariant variant : BenchVariants) {
            for (int r = 0; r < rounds; ++r) {
                // Scaling by the round's clock keeps the cycles constant: in round 11, 0.8 ns
                // becomes 0.888 ns, and at 0.555 ns per cycle that is 1.6 cycles again. Both
                // variants get the same samples.
                const double ns = nsOfRound(r) * log.Rounds[static_cast<std::size_t>(r)].NsPerCycle / 0.5;
                log.Series(DoublePrecision::Word, name, variant).ShortRuns.push_back(Sample(ns, r, 3 * ns));
            }
        }
    };
    // In cycles the reference alternates between 1.98 in even rounds and 2.02 in odd ones. Near,
    // two lines down, has 2.06 and 1.96, so their difference changes sign from round to round
    // (0.08, then -0.06) and cannot be resolved.
    add("RegtSubQMVPas1", false, false, [](int r) { return 1.0 + (r % 2 ? 0.01 : -0.01); });
    // Every third round, from round 0 on, is 0.005 ns under fastNs and the others are 0.005 ns
    // over it: 1.59 and 1.61 cycles by default, with a median of 1.61.
    add("Fast", false, false, [fastNs](int r) { return fastNs + (r % 3 ? 0.005 : -0.005); });
    add("Near", false, false, [](int r) { return 1.0 + (r % 2 ? -0.02 : 0.03); });
    add(FloorName, false, true, [](int) { return 0.75; });
    add(LoopCostName, true, false, [](int) { return 0.0; });
    return log;
}

// The reference points into the report, so the report must be a named object that outlives it; a
// temporary would leave it dangling. Throwing ends the test with the name of the figure that was
// not found. The precision is not compared, since the logs here hold Double alone.
const PreciseFigure& FigureOf(const PreciseReport& report, const std::string& name, BenchVariant variant) {
    for (const PreciseFigure& figure : report.Figures) {
        if (figure.Name == name && figure.Variant == variant) return figure;
    }
    throw std::runtime_error("no figure " + name);
}

TEST(PreciseReport, RanksByThroughputAtEachRoundsClockAgainstTheFasterAndTheReference) {
    const PreciseReport report = ComputePreciseReport(SyntheticLog());
    EXPECT_EQ(report.Rounds, 12);
    EXPECT_EQ(report.RepeatedRounds, 1);
    // Three candidates, two variants; the floor and the empty one are no figures.
    ASSERT_EQ(report.Figures.size(), 6u);
    // Figures are grouped by variant, plain before aligned, with the fastest first in each group,
    // so index 3 starts the aligned group.
    EXPECT_EQ(report.Figures[0].Name, "Fast");
    EXPECT_EQ(report.Figures[0].Variant, BenchVariant::Plain);
    EXPECT_EQ(report.Figures[3].Variant, BenchVariant::Aligned);
    const PreciseFigure& fast = FigureOf(report, "Fast", BenchVariant::Plain);
    const PreciseFigure& reference = FigureOf(report, "RegtSubQMVPas1", BenchVariant::Plain);
    const PreciseFigure& near = FigureOf(report, "Near", BenchVariant::Plain);
    // The drift of the clock cancels: 0.8 ns at 0.5 ns a cycle is 1.6 cycles in every round.
    EXPECT_NEAR(fast.NetCycles.Median, 1.6, 0.011);
    // Only the jitter of 0.01 either way is left. Had one clock been used for all the rounds, the
    // drift of 11 % would widen this range to well over 0.1 cycles.
    EXPECT_NEAR(fast.NetCycles.Max - fast.NetCycles.Min, 0.02, 1e-9);
    EXPECT_NEAR(fast.LatencyCycles.Median, 4.8, 0.031);
    EXPECT_NEAR(fast.FloorCycles.Median, 1.5, 1e-9);
    EXPECT_FALSE(fast.BelowFloor);
    EXPECT_FALSE(fast.Called);
    EXPECT_NEAR(fast.LoopNs, 0.5, 1e-12);
    // The fastest of its group has nothing ahead of it, which shows as an empty name and no
    // distance rather than a distance of 0.
    EXPECT_EQ(fast.Faster, "");
    EXPECT_FALSE(fast.CyclesAboveFaster.has_value());
    // Against the reference, round by round.
    EXPECT_EQ(fast.Reference, "RegtSubQMVPas1");
    ASSERT_TRUE(fast.AgainstReference && fast.RatioToReference);
    // Paired by round the differences are -0.43, -0.41, -0.39 and -0.37, with a median of -0.40.
    // All twelve have the same sign, so p = 2 / 4096.
    EXPECT_NEAR(fast.AgainstReference->Difference.Median, -0.4, 0.03);
    EXPECT_TRUE(fast.AgainstReference->Resolved);
    EXPECT_NEAR(fast.RatioToReference->Median, 0.8, 0.02);
    EXPECT_TRUE(reference.IsReference);
    EXPECT_FALSE(reference.AgainstReference.has_value());
    // The next after the fastest is resolved from it; the last, 0.03 apart, is not.
    const PreciseFigure& second = report.Figures[1];
    const PreciseFigure& third = report.Figures[2];
    EXPECT_EQ(second.Faster, "Fast");
    EXPECT_TRUE(second.ResolvedFromFaster);
    EXPECT_NEAR(*second.CyclesAboveFaster, 0.4, 0.06);
    EXPECT_EQ(third.Faster, second.Name);
    EXPECT_FALSE(third.ResolvedFromFaster);
    EXPECT_FALSE(near.AgainstReference->Resolved);
    EXPECT_EQ(fast.Extent->EntryModuloLine(), 60u);
}

TEST(PreciseReport, AFigureBelowItsFloorIsAFaultAndACalledBodySaysSoForItsRowOnly) {
    TimingLog log = SyntheticLog(0.6);  // 1.2 cycles against a floor of 1.5
    TimingSeries& called = log.Series(DoublePrecision::Word, "Near", BenchVariant::Plain);
    for (RunSample& sample : called.ShortRuns) {
        // Only the plain series of Near is marked as called and stripped of its latency. The
        // aligned one must stay as it was, which shows that the mark belongs to a row and not to a
        // candidate.
        sample.Called = true;
        sample.LatencyNs = -1;
    }
    const PreciseReport report = ComputePreciseReport(log);
    // Fast reads 1.19 or 1.21 cycles here, so all its rounds are under the floor and the figure
    // itself carries the fault. In the next test a single bad round is dropped instead.
    EXPECT_TRUE(FigureOf(report, "Fast", BenchVariant::Plain).BelowFloor);
    EXPECT_FALSE(FigureOf(report, "RegtSubQMVPas1", BenchVariant::Plain).BelowFloor);
    const PreciseFigure& near = FigureOf(report, "Near", BenchVariant::Plain);
    EXPECT_TRUE(near.Called);
    EXPECT_EQ(near.LatencyCycles.Count, 0);
    EXPECT_FALSE(FigureOf(report, "Near", BenchVariant::Aligned).Called);
    EXPECT_FALSE(FigureOf(report, "RegtSubQMVPas1", BenchVariant::Plain).Called);
}

TEST(PreciseReport, ARoundUnderItsFloorIsDroppedAndCountedAndAFigureAtItsFloorIsNoFault) {
    TimingLog log = SyntheticLog();
    // Round 5 of Fast read 0.9 cycles against a floor of 1.5: a fault of that round.
    for (BenchVariant variant : BenchVariants) {
        RunSample& fault = log.Series(DoublePrecision::Word, "Fast", variant).ShortRuns[5];
        // Scaled by the clock of round 5, 0.525 ns per cycle, as in SyntheticLog: 0.4725 ns there
        // makes 0.9 cycles.
        fault.NsPerCall = 0.45 * log.Rounds[5].NsPerCycle / 0.5;
        fault.LatencyNs = 3 * fault.NsPerCall;
    }
    // Near costs exactly its floor, a few thousandths under it in some rounds.
    for (BenchVariant variant : BenchVariants) {
        std::vector<RunSample>& runs = log.Series(DoublePrecision::Word, "Near", variant).ShortRuns;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Odd rounds come to 1.498 cycles against 1.5. A gap of 0.002 has to pass as being at
            // the floor, so no round of Near may be dropped.
            runs[r].NsPerCall = (0.75 - (r % 2 ? 0.001 : 0.0)) * log.Rounds[r].NsPerCycle / 0.5;
            runs[r].LatencyNs = 4 * runs[r].NsPerCall;
        }
    }
    const PreciseReport report = ComputePreciseReport(log);
    const PreciseFigure& fast = FigureOf(report, "Fast", BenchVariant::Plain);
    EXPECT_EQ(fast.RoundsBelowFloor, 1);
    // The bad round leaves the statistics altogether, 12 - 1 = 11. Without that the minimum would
    // be 0.9 and not 1.59.
    EXPECT_EQ(fast.NetCycles.Count, 11);
    EXPECT_GT(fast.NetCycles.Min, 1.5);
    // The report adds up all its figures: one dropped round of Fast in each of the two variants.
    EXPECT_EQ(report.RoundsBelowFloor, 2);
    const PreciseFigure& near = FigureOf(report, "Near", BenchVariant::Plain);
    EXPECT_EQ(near.RoundsBelowFloor, 0);
    EXPECT_FALSE(near.BelowFloor);
    EXPECT_TRUE(near.AtFloor);
    EXPECT_FALSE(fast.AtFloor);
}

TEST(KernelExtents, EveryShippedCandidateHasItsBodyInTheTable) {
    auto check = [](auto routine, const char* name) {
        const std::optional<KernelExtent> extent = KernelExtentOf(routine);
        ASSERT_TRUE(extent.has_value()) << name;
        // The address in the table must be that of the function pointer itself. If it led to a
        // jump stub instead, the copied bytes and the alignment figures would describe the wrong
        // code.
        EXPECT_EQ(extent->Entry, reinterpret_cast<std::uintptr_t>(routine)) << name;
        // More than one byte means that there is something before the closing ret.
        EXPECT_GT(extent->Bytes, 1u) << name;
        EXPECT_LT(extent->Bytes, 64u) << name;
    };
    for (const auto& entry : ExtendedCandidates) check(entry.Routine, entry.ItemText);
    for (const auto& entry : DoubleCandidates) check(entry.Routine, entry.ItemText);
    for (const auto& entry : SingleCandidates) check(entry.Routine, entry.ItemText);
    // A bare return is one byte.
    EXPECT_EQ(KernelExtentOf(&TestEmpty_Double)->Bytes, 1u);
    // An address that is no kernel's entry gives an empty result, so callers have to check before
    // they dereference it.
    const int notAKernel = 0;
    EXPECT_FALSE(FindKernelExtent(&notAKernel).has_value());
}

TEST(KernelExtents, ALineIsCrossedWhenFirstAndLastByteLieInDifferentLines) {
    struct Case {
        std::uintptr_t entry, bytes;
        bool crosses;
    };
    // The last byte is at entry + bytes - 1: 60 + 4 ends at 63 in the same line, 60 + 5 at 64 in
    // the next. A body of no bytes has no last byte and crosses nothing.
    for (const Case c : {Case{0, 64, false}, Case{1, 64, true}, Case{60, 4, false}, Case{60, 5, true},
                         Case{128, 1, false}, Case{127, 2, true}, Case{5, 0, false}}) {
        EXPECT_EQ((KernelExtent{c.entry, c.bytes}.CrossesLine()), c.crosses) << c.entry << "+" << c.bytes;
    }
}

TEST(TimingExport, NumbersForMachinesKeepTheirPointInACommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string at once, because the next call of setlocale may overwrite the text that
    // the pointer refers to.
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(MachineNumber(2.5), "2.5");
    EXPECT_EQ(MachineNumber(-0.125), "-0.125");
    EXPECT_EQ(MachineNumber(1e-300), "1e-300");
    // The locale belongs to the whole process, so it is put back before the skip below, which
    // returns from the test.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "no comma locale installed; checked in the C locale only";
}

// Fills the fields that the tests vary and a fixed date. The others keep their defaults, which
// count as not known and are left out of the JSON.
ExportContext ContextOf(const std::string& host, const std::string& executable, const std::string& processor,
                        int cpus) {
    ExportContext context;
    context.Date = "2026-12-22T08:00:00+01:00";
    context.HostName = host;
    context.Executable = executable;
    context.ProcessorDescription = processor;
    context.NumCpus = cpus;
    return context;
}

TEST(TimingExport, JsonHasTheContextAndRepetitionsWithAggregatesPerBenchmark) {
    const TimingLog log = SyntheticLog();
    const std::string json =
        TimingsAsJson(log, ComputePreciseReport(log), ContextOf("host", "/bin/ostravine", "CPU \"quoted\"\tname", 15));
    // Quotes and the tab must come out escaped, or the file would no longer be valid JSON.
    EXPECT_THAT(json, HasSubstr("\"processor_description\": \"CPU \\\"quoted\\\"\\tname\""));
    EXPECT_THAT(json, HasSubstr("\"num_cpus\": 15"));
    EXPECT_THAT(json, HasSubstr("\"short_rounds_repeated\": 1"));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Fast/aligned\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/EmptyCandidate/plain\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Floor/plain\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Near/plain_median\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Fast/plain/throughput_cycles_median\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Fast/plain/latency\""));
    // The empty candidate measures the loop alone, so it has its plain timing entry but none in
    // cycles.
    EXPECT_THAT(json, Not(HasSubstr("EmptyCandidate/plain/throughput")));
    EXPECT_THAT(json, HasSubstr("\"aggregate_name\": \"stddev\""));
    EXPECT_THAT(json, HasSubstr("\"repetitions\": 12"));
    EXPECT_THAT(json, HasSubstr("\"iterations\": 400000"));
    EXPECT_THAT(json, HasSubstr("\"figure_unit\": \"core cycles per 1000 calls\""));
    EXPECT_THAT(json, Not(HasSubstr("nan")));
    // Each Fast figure per 1000 calls: 1.6 cycles a call (round 0: 0.8 - 0.005 ns at 0.5 ns a cycle).
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Fast/plain/throughput_cycles\""));
    // Round 0 has 0.795 ns at 0.5 ns a cycle, which is 1.59 cycles a call and 1590 for 1000 calls.
    EXPECT_THAT(json, HasSubstr("\"real_time\": 1590"));
    // Per variant: three candidates and the floor with five benchmarks each, the empty one with one;
    // twelve repetitions and four aggregates each.
    std::size_t entries = 0;
    // Each entry has one run_type key, so counting the key counts the entries. The 21 benchmarks
    // of each of the two variants have 17 entries each, 714 in all.
    for (std::size_t at = json.find("\"run_type\""); at != std::string::npos; at = json.find("\"run_type\"", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u * (4 * 5 + 1) * (12 + 5));
    EXPECT_THAT(json, HasSubstr("\"aggregate_name\": \"cv\",\n      \"aggregate_unit\": \"percentage\""));
    EXPECT_THAT(json, HasSubstr("\"body\": \"copied\""));
    // No sample of this log is marked as called, so one such entry would mean that the flag is
    // written wrongly.
    EXPECT_THAT(json, Not(HasSubstr("\"body\": \"called\"")));
    // What the context does not know it leaves out.
    for (const char* unknown :
         {"cpu_scaling_enabled", "caches", "load_avg", "library_build_type", "program_version", "\"abi\""}) {
        EXPECT_THAT(json, Not(HasSubstr(unknown))) << unknown;
    }
}

TEST(TimingExport, JsonSaysWhatTheContextKnowsAndWhichBodiesWereCalled) {
    TimingLog log = SyntheticLog();
    for (RunSample& sample : log.Series(DoublePrecision::Word, "Near", BenchVariant::Plain).ShortRuns) {
        sample.Called = true;
    }
    ExportContext context = ContextOf("host", "/bin/ostravine", "CPU", 4);
    context.Caches = {{"Data", 1, 32768}, {"Unified", 2, 524288}};
    context.LoadAverage = {1.5, 0.25, 2};
    // False is a known answer and has to be written; only a value that was never set is left out,
    // as the test before this one checks.
    context.CpuScaling = false;
    context.BuildType = "release";
    context.ProgramVersion = "1.2.0";
    context.Abi = "i386 System V";
    const std::string json = TimingsAsJson(log, ComputePreciseReport(log), context);
    EXPECT_THAT(json, HasSubstr("\"date\": \"2026-12-22T08:00:00+01:00\""));
    EXPECT_THAT(json, HasSubstr("\"cpu_scaling_enabled\": false"));
    EXPECT_THAT(json, HasSubstr("\"type\": \"Unified\",\n        \"level\": 2,\n        \"size\": 524288"));
    EXPECT_THAT(json, HasSubstr("\"load_avg\": [\n      1.5,\n      0.25,\n      2\n    ]"));
    EXPECT_THAT(json, HasSubstr("\"library_build_type\": \"release\""));
    EXPECT_THAT(json, HasSubstr("\"program_version\": \"1.2.0\""));
    EXPECT_THAT(json, HasSubstr("\"abi\": \"i386 System V\""));
    // Every entry of the called series says so, and no other.
    const std::size_t near = json.find("\"name\": \"Double/Near/plain\"");
    ASSERT_NE(near, std::string::npos);
    // The series is named before its body is given, so the first mark after the name must come
    // before the next entry, the mean. Were there no mark, find would return npos, the largest
    // value, and the comparison would fail.
    EXPECT_LT(json.find("\"body\": \"called\"", near), json.find("\"name\": \"Double/Near/plain_mean\""));
    // The first mark in the whole text is the same as the first one after Near's name, so nothing
    // before it is marked. The next line rules out marks from the aligned series of Near onwards.
    EXPECT_EQ(json.find("\"body\": \"called\""), json.find("\"body\": \"called\"", near));
    EXPECT_EQ(json.find("\"body\": \"called\"", json.find("\"name\": \"Double/Near/aligned\"")), std::string::npos);
}

TEST(IsoDateWithOffset, TheOffsetOfTheSameMomentInBothTimes) {
    // std::tm counts years from 1900 and months from 0, so the case table can use ordinary dates.
    // The fields not set here stay 0.
    const auto tm = [](int year, int month, int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    };
    struct Case {
        std::tm local;
        std::tm utc;
        const char* text;
    };
    // The offset is local time less UTC, with the date taken into account: 19:00 on 31 December
    // against 00:30 on 1 January is -5:30, where the hours alone would give +18:30. The leap day
    // case is 8 hours to midnight and 5:45 after it, 13:45 in all.
    const Case cases[] = {
        {tm(2026, 12, 22, 10, 41, 5), tm(2026, 12, 22, 9, 41, 5), "2026-12-22T10:41:05+01:00"},
        {tm(2026, 12, 22, 9, 41, 5), tm(2026, 12, 22, 9, 41, 5), "2026-12-22T09:41:05+00:00"},
        // West of UTC across midnight, and across the year's end.
        {tm(2026, 12, 31, 19, 0, 0), tm(2027, 1, 1, 0, 30, 0), "2026-12-31T19:00:00-05:30"},
        // East across a leap day.
        {tm(2028, 3, 1, 5, 45, 0), tm(2028, 2, 29, 16, 0, 0), "2028-03-01T05:45:00+13:45"},
    };
    for (const Case& c : cases) EXPECT_EQ(IsoDateWithOffset(c.local, c.utc), c.text);
}

TEST(ParseLoadAverage, TheThreeAveragesOrNothing) {
    // What follows the third number is ignored, so the process counts at the end do not matter.
    EXPECT_EQ(ParseLoadAverage("0.52 1.07 2.00 3/811 12345\n"), (std::vector<double>{0.52, 1.07, 2.0}));
    EXPECT_EQ(ParseLoadAverage("12.5 8 3.25\n"), (std::vector<double>{12.5, 8, 3.25}));
    EXPECT_EQ(ParseLoadAverage(""), std::vector<double>());
    // Two averages are not enough: the result is empty rather than short. Decimal commas are
    // refused in the same way and do not give 0 for each number.
    EXPECT_EQ(ParseLoadAverage("0.52 1.07"), std::vector<double>());
    EXPECT_EQ(ParseLoadAverage("0,52 1,07 2,00 3/811 1"), std::vector<double>());
}

// The context's texts come from the system and need not be UTF-8; the file
// must stay JSON all the same.
TEST(TimingExport, JsonReplacesBytesThatAreNotUtf8) {
    const TimingLog log = SyntheticLog();
    // 0xFF cannot occur in UTF-8, and 0xC3 at the end of the text lacks the byte that must follow
    // it. Each is replaced by U+FFFD, which is EF BF BD in UTF-8, while 0xC3 0xA9 is a complete
    // character and is kept.
    const std::string json =
        TimingsAsJson(log, ComputePreciseReport(log), ContextOf("h\xFFst", "/bin/\xC3", "CPU \xC3\xA9", 1));
    EXPECT_THAT(json, HasSubstr("\"host_name\": \"h\xEF\xBF\xBDst\""));
    EXPECT_THAT(json, HasSubstr("\"executable\": \"/bin/\xEF\xBF\xBD\""));
    EXPECT_THAT(json, HasSubstr("\"processor_description\": \"CPU \xC3\xA9\""));  // UTF-8 stays as it is
}

TEST(TimingExport, TheJsonsMedianCyclesAreTheTablesFigures) {
    const TimingLog log = SyntheticLog();
    const PreciseReport report = ComputePreciseReport(log);
    const std::string json = TimingsAsJson(log, report, ExportContext{});
    for (const char* name : {"Fast", "Near", "RegtSubQMVPas1"}) {
        const PreciseFigure& figure = FigureOf(report, name, BenchVariant::Plain);
        const std::string entry = "\"name\": \"Double/" + std::string(name) + "/plain/throughput_cycles_median\"";
        const std::size_t at = json.find(entry);
        ASSERT_NE(at, std::string::npos) << name;
        // The search starts at the entry's name, so it finds the first real_time after it, the one
        // of this entry. The key with its quotes, colon and space is 13 characters long, and
        // std::stod stops at the first character after the number.
        const std::size_t real = json.find("\"real_time\": ", at);
        // The JSON gives cycles per 1000 calls and the figure cycles per call, hence the factor.
        EXPECT_NEAR(std::stod(json.substr(real + 13)), figure.NetCycles.Median * 1000, 1e-6) << name;
    }
}

TEST(TimingExport, CsvHasAHeaderAndALinePerFigure) {
    const std::string csv = TimingsAsCsv(ComputePreciseReport(SyntheticLog()));
    const std::size_t lines = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    // A header and the six figures, three candidates in two variants. The last line must end in a
    // newline as well, or the count would be 6.
    EXPECT_EQ(lines, 1u + 6u);
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(csv.rfind("precision,candidate,variant,runs,ns_min,ns_median,ns_spread,loop_ns,net_ns_median,", 0), 0u);
    EXPECT_THAT(csv, HasSubstr("\nDouble,Fast,plain,12,"));
    EXPECT_THAT(csv, HasSubstr(",yes,60,yes,"));  // resolved; entry 60 mod 64; its 8 bytes cross a line
    EXPECT_THAT(csv, HasSubstr(",no,no,Fast,"));  // not below the floor, copied, against Fast
    // Only the start of the median difference from the reference, about -0.4 cycles, is compared,
    // so the number of digits printed may change.
    EXPECT_THAT(csv, HasSubstr(",RegtSubQMVPas1,-0.4"));
}

}  // namespace
}  // namespace ostravine
