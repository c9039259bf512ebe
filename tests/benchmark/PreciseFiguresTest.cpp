// The precise view's statistics, the resolution of differences, and the
// export of the timings as JSON and CSV.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "TestKernels.h"
#include "benchmark/PreciseFigures.h"
#include "benchmark/Schedule.h"
#include "benchmark/TimingExport.h"
#include "kernels/KernelExtents.h"

namespace ostravine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(Summarise, QuartilesInterpolateBetweenTheSortedValues) {
    const Summary s = Summarise({5, 1, 4, 2, 3});
    EXPECT_EQ(s.Count, 5);
    EXPECT_DOUBLE_EQ(s.Min, 1);
    EXPECT_DOUBLE_EQ(s.Lower, 2);
    EXPECT_DOUBLE_EQ(s.Median, 3);
    EXPECT_DOUBLE_EQ(s.Upper, 4);
    EXPECT_DOUBLE_EQ(s.Max, 5);
    EXPECT_DOUBLE_EQ(s.Mean, 3);
    EXPECT_DOUBLE_EQ(s.StdDev, std::sqrt(2.5));
    EXPECT_DOUBLE_EQ(Summarise({1, 2, 3, 4}).Median, 2.5);
    EXPECT_DOUBLE_EQ(Summarise({7}).Spread(), 0);
    EXPECT_EQ(Summarise({}).Count, 0);
}

TEST(DifferenceResolved, NeedsACycleAndSeparateMiddlesOrNoOverlapAtAll) {
    struct Case {
        const char* what;
        std::vector<double> faster, slower;
        bool resolved;
    };
    const Case cases[] = {
        {"a cycle apart, tight", {3.0, 3.1, 3.0, 3.1}, {4.0, 4.1, 4.0, 4.1}, true},
        {"half a cycle apart, overlapping", {3.0, 3.6, 3.2, 3.3, 2.9}, {3.4, 3.9, 3.5, 3.1, 3.8}, false},
        {"half a cycle apart, never overlapping", {3.0, 3.1, 3.05}, {3.5, 3.6, 3.55}, true},
        {"two cycles apart but the middles overlap", {1, 2, 6, 7}, {3, 4, 8, 9}, false},
        {"no runs", {}, {4, 4}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DifferenceResolved(Summarise(c.faster), Summarise(c.slower)), c.resolved) << c.what;
    }
}

RunSample Sample(double ns) { return RunSample{ns, ns, 400'000, false}; }

// Two Double candidates and the empty one; the clock at 0.5 ns per cycle.
TimingLog SyntheticLog(double slowerBy = 1.0) {
    TimingLog log;
    const auto add = [&log](const std::string& name, bool loop, std::vector<double> plain) {
        log.Remember(TimedCandidate{DoublePrecision::Word, name, {}, KernelExtent{0x1000 + 60, 8}, loop, false});
        for (BenchVariant variant : BenchVariants) {
            for (double ns : plain) log.Series(DoublePrecision::Word, name, variant).ShortRuns.push_back(Sample(ns));
        }
    };
    add("Slow", false, {3.0 * slowerBy, 3.1 * slowerBy, 3.05 * slowerBy});
    add("Fast", false, {2.0, 2.05, 2.1});
    add(LoopCostName, true, {1.0, 1.0, 1.1});
    log.NsPerCycle = {0.5, 0.49, 0.51};
    return log;
}

TEST(PreciseReport, TakesTheLoopOffCountsCyclesAndRanksEachVariant) {
    const PreciseReport report = ComputePreciseReport(SyntheticLog());
    EXPECT_DOUBLE_EQ(report.NsPerCycle, 0.5);
    ASSERT_EQ(report.Figures.size(), 4u);  // two candidates, two variants; the empty one is no figure
    const PreciseFigure& fast = report.Figures[0];
    const PreciseFigure& slow = report.Figures[1];
    EXPECT_EQ(fast.Name, "Fast");
    EXPECT_EQ(fast.Variant, BenchVariant::Plain);
    EXPECT_EQ(slow.Name, "Slow");
    EXPECT_EQ(report.Figures[2].Variant, BenchVariant::Aligned);
    EXPECT_DOUBLE_EQ(fast.LoopNs, 1.0);
    EXPECT_NEAR(fast.NetNs.Median, 1.05, 1e-12);
    EXPECT_NEAR(fast.NetCycles.Median, 2.1, 1e-12);
    EXPECT_NEAR(slow.NetCycles.Min, 4.0, 1e-12);
    EXPECT_NEAR(fast.GrossCyclesMedian, 4.1, 1e-12);
    EXPECT_FALSE(fast.CyclesAboveFaster.has_value());
    ASSERT_TRUE(slow.CyclesAboveFaster.has_value());
    EXPECT_NEAR(*slow.CyclesAboveFaster, 2.0, 1e-12);
    EXPECT_TRUE(slow.ResolvedFromFaster);
    EXPECT_EQ(fast.Extent->EntryModuloLine(), 60u);
    EXPECT_TRUE(fast.Extent->CrossesLine());
}

TEST(KernelExtents, EveryShippedCandidateHasItsBodyInTheTable) {
    auto check = [](auto routine, const char* name) {
        const std::optional<KernelExtent> extent = KernelExtentOf(routine);
        ASSERT_TRUE(extent.has_value()) << name;
        EXPECT_EQ(extent->Entry, reinterpret_cast<std::uintptr_t>(routine)) << name;
        EXPECT_GT(extent->Bytes, 1u) << name;
        EXPECT_LT(extent->Bytes, 64u) << name;
    };
    for (const auto& entry : ExtendedCandidates) check(entry.Routine, entry.ItemText);
    for (const auto& entry : DoubleCandidates) check(entry.Routine, entry.ItemText);
    for (const auto& entry : SingleCandidates) check(entry.Routine, entry.ItemText);
    // A bare return is one byte.
    EXPECT_EQ(KernelExtentOf(&TestEmpty_Double)->Bytes, 1u);
    const int notAKernel = 0;
    EXPECT_FALSE(FindKernelExtent(&notAKernel).has_value());
}

TEST(KernelExtents, ALineIsCrossedWhenFirstAndLastByteLieInDifferentLines) {
    struct Case {
        std::uintptr_t entry, bytes;
        bool crosses;
    };
    for (const Case c : {Case{0, 64, false}, Case{1, 64, true}, Case{60, 4, false}, Case{60, 5, true},
                         Case{128, 1, false}, Case{127, 2, true}, Case{5, 0, false}}) {
        EXPECT_EQ((KernelExtent{c.entry, c.bytes}.CrossesLine()), c.crosses) << c.entry << "+" << c.bytes;
    }
}

TEST(TimingExport, NumbersForMachinesKeepTheirPointInACommaLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_EQ(MachineNumber(2.5), "2.5");
    EXPECT_EQ(MachineNumber(-0.125), "-0.125");
    EXPECT_EQ(MachineNumber(1e-300), "1e-300");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "no comma locale installed; checked in the C locale only";
}

TEST(TimingExport, JsonHasTheContextAndRepetitionsWithAggregatesPerBenchmark) {
    const TimingLog log = SyntheticLog();
    const std::string json = TimingsAsJson(log, ComputePreciseReport(log),
                                           ExportContext{"2026-12-22T08:00:00", "host", "/bin/ostravine",
                                                         "CPU \"quoted\"\tname", 15});
    EXPECT_THAT(json, HasSubstr("\"processor_description\": \"CPU \\\"quoted\\\"\\tname\""));
    EXPECT_THAT(json, HasSubstr("\"num_cpus\": 15"));
    EXPECT_THAT(json, HasSubstr("\"mhz_per_cpu\": 2000"));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Fast/aligned\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/EmptyCandidate/plain\""));
    EXPECT_THAT(json, HasSubstr("\"name\": \"Double/Slow/plain_median\""));
    EXPECT_THAT(json, HasSubstr("\"aggregate_name\": \"stddev\""));
    EXPECT_THAT(json, HasSubstr("\"repetitions\": 3"));
    EXPECT_THAT(json, HasSubstr("\"iterations\": 400000"));
    EXPECT_THAT(json, Not(HasSubstr("nan")));
    // Six benchmarks (three names, two variants): three repetitions and four aggregates each.
    std::size_t entries = 0;
    for (std::size_t at = json.find("\"run_type\""); at != std::string::npos; at = json.find("\"run_type\"", at + 1)) {
        ++entries;
    }
    EXPECT_EQ(entries, 6u * (3 + 4));
}

TEST(TimingExport, CsvHasAHeaderAndALinePerFigure) {
    const std::string csv = TimingsAsCsv(ComputePreciseReport(SyntheticLog()));
    const std::size_t lines = static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
    EXPECT_EQ(lines, 1u + 4u);
    EXPECT_EQ(csv.rfind("precision,candidate,variant,runs,", 0), 0u);
    EXPECT_THAT(csv, HasSubstr("\nDouble,Fast,plain,3,"));
    EXPECT_THAT(csv, HasSubstr(",yes,60,yes\n"));  // resolved; entry 60 mod 64; its 8 bytes cross a line
}

}  // namespace
}  // namespace ostravine
