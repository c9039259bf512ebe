// Timing exports read by field names: the workbench's own, later ones with more fields, and others.
#include <gtest/gtest.h>

#include "ResultFiles.h"
#include "benchmark/PreciseFigures.h"
#include "benchmark/TimingExport.h"
#include "results/TimingExports.h"

namespace ostravine {
namespace {

// Turns export documents into figures per candidate and checks which of the many fields of an
// entry wins. This helper parses the text and passes the document to FiguresOfExport; the result
// is either the figures or a text saying why there are none, with parse errors marked by a prefix.
// Tests that expect figures take them with std::get, which throws if a reason came back instead.
// One test goes the whole way from a timing log through the report and the JSON writer to the
// reader.
std::variant<TimingExportFigures, std::string> Figures(const std::string& json) {
    std::variant<JsonValue, JsonError> document = ParseJson(json);
    if (const JsonError* error = std::get_if<JsonError>(&document)) return "JSON error: " + error->Text;
    return FiguresOfExport(std::get<JsonValue>(document));
}

// Carries a clock and a core count on purpose: the figures must come back with the processor's
// name and signature alone.
const char* Description = "AMD EPYC (AuthenticAMD, type 0, family 01A, model 02, stepping 1), 2596.1 MHz, 15 CPU cores";

TEST(TimingExportsTest, TodaysExportGivesTheMedianCyclesAsThroughput) {
    // Repetitions and a median aggregate, as TimingsAsJson writes them.
    const std::string json = std::string("{\"context\": {\"processor_description\": \"") + Description +
                             "\", \"executable\": \"/x/ostravine-i386\"}, \"benchmarks\": ["
                             "{\"name\": \"Double/A/plain\", \"run_type\": \"iteration\", \"real_time\": 2.0, "
                             "\"time_unit\": \"ns\", \"cycles_per_call\": 6.0},"
                             "{\"name\": \"Double/A/plain_median\", \"run_type\": \"aggregate\", "
                             "\"aggregate_name\": \"median\", \"real_time\": 1.5, \"cycles_per_call\": 4.5},"
                             "{\"name\": \"Double/A/plain_min\", \"run_type\": \"aggregate\", "
                             "\"aggregate_name\": \"min\", \"real_time\": 1.0, \"cycles_per_call\": 3.0},"
                             "{\"name\": \"Double/B/aligned\", \"run_type\": \"iteration\", \"real_time\": 3.0},"
                             "{\"name\": \"Double/B/aligned\", \"run_type\": \"iteration\", \"real_time\": 5.0}]}";
    const auto figures = std::get<TimingExportFigures>(Figures(json));
    EXPECT_EQ(figures.NameAndSignature, "AMD EPYC (AuthenticAMD, type 0, family 01A, model 02, stepping 1)");
    // The ABI is taken from the end of the executable's name in the context, ostravine-i386.
    EXPECT_EQ(figures.Abi, "i386");
    // Five entries give two figures: the repetition, the median and the minimum of A belong to one
    // candidate, as do the two repetitions of B.
    ASSERT_EQ(figures.Figures.size(), 2u);
    EXPECT_EQ(figures.Figures[0].Candidate, "A");
    // The median aggregate's 4.5 cycles win over the 6.0 of the single repetition and the 3.0 of
    // the minimum.
    EXPECT_EQ(figures.Figures[0].Throughput, 4.5);
    EXPECT_EQ(figures.Figures[0].ThroughputUnit, "cycles");
    EXPECT_FALSE(figures.Figures[0].Latency);
    // Without an aggregate, the median of the repetitions, in the export's time unit.
    EXPECT_EQ(figures.Figures[1].Throughput, 4.0);
    // B's entries have no cycles_per_call and no time_unit of their own, so the figure is a time:
    // the median of 3.0 and 5.0, in ns.
    EXPECT_EQ(figures.Figures[1].ThroughputUnit, "ns");
}

TEST(TimingExportsTest, TheWorkbenchsExportGivesTheTablesThroughputAndLatencyAndNoFloor) {
    TimingLog log;
    // The clock changes in the last round, from 0.5 to 0.25 ns per cycle, so that times and cycles
    // lead to different medians.
    for (double clock : {0.5, 0.5, 0.25}) {
        log.Rounds.push_back(ShortRound{clock, 0, 1000, 0, false});
        // Kept in step with Rounds: entry i is the clock of round i.
        log.NsPerCycle.push_back(clock);
    }
    for (const char* name : {"A", FloorName, LoopCostName}) {
        // The flags compare against a std::string, which compares the characters; two plain
        // pointers would be compared by address.
        log.Remember(TimedCandidate{DoublePrecision::Word,
                                    name,
                                    {},
                                    std::nullopt,
                                    name == std::string(LoopCostName),
                                    false,
                                    name == std::string(FloorName)});
        for (int round = 0; round < 3; ++round) {
            // The three rounds take 2 * 0.5 = 1.0, 3 * 0.5 = 1.5 and 4 * 0.25 = 1.0 ns. Their
            // median of 1.0 ns would be 2 cycles at the first clock; converting round by round
            // gives 2, 3 and 4 cycles with the median 3.
            const double clock = log.Rounds[static_cast<std::size_t>(round)].NsPerCycle;
            // 2, 3 and 4 cycles of throughput, ten times as many of latency.
            const double ns = (2 + round) * clock;
            log.Series(DoublePrecision::Word, name, BenchVariant::Plain)
                .ShortRuns.push_back(RunSample{ns, ns, 150'000, false, 10 * ns, 0.01, round, false});
        }
    }
    const PreciseReport report = ComputePreciseReport(log);
    ExportContext context;
    // Needed for the way back: an export without a processor description is refused.
    context.ProcessorDescription = Description;
    const auto figures = std::get<TimingExportFigures>(Figures(TimingsAsJson(log, report, context)));
    // The floor and the loop cost were logged with the same runs as A, but they are no candidates
    // and must not reach the tables.
    ASSERT_EQ(figures.Figures.size(), 1u);
    EXPECT_EQ(figures.Figures[0].Candidate, "A");
    EXPECT_EQ(figures.Figures[0].ThroughputUnit, "cycles");
    // Compared with the report first, to show that nothing is lost in the JSON text, and then with
    // the value worked out by hand.
    EXPECT_DOUBLE_EQ(*figures.Figures[0].Throughput, report.Figures.at(0).NetCycles.Median);
    EXPECT_DOUBLE_EQ(*figures.Figures[0].Throughput, 3.0);
    EXPECT_EQ(figures.Figures[0].LatencyUnit, "cycles");
    // Ten times the throughput in each round, so the median of 20, 30 and 40 cycles.
    EXPECT_DOUBLE_EQ(*figures.Figures[0].Latency, 30.0);
}

TEST(TimingExportsTest, ThroughputAndLatencyAreFoundByTheirNames) {
    // As fields of the entry, and as benchmarks of their own; unknown fields and members change nothing.
    const std::string json = std::string("{\"context\": {\"processor_description\": \"") + Description +
                             "\", \"new\": {\"x\": [1, 2, null, true]}}, \"benchmarks\": ["
                             "{\"name\": \"Single/A/plain_median\", \"run_type\": \"aggregate\", "
                             "\"aggregate_name\": \"median\", \"throughput_cycles\": 2.1, \"latency_cycles\": 7.5, "
                             "\"real_time\": 1.0, \"cycles_per_call\": 3.0, \"ratio_to_reference\": 0.9},"
                             "{\"name\": \"Single/B/plain/throughput_median\", \"run_type\": \"aggregate\", "
                             "\"aggregate_name\": \"median\", \"real_time\": 0.7, \"cycles_per_call\": 2.2},"
                             "{\"name\": \"Single/B/plain/latency_median\", \"run_type\": \"aggregate\", "
                             "\"aggregate_name\": \"median\", \"real_time\": 2.4, \"cycles_per_call\": 7.9}]}";
    const auto figures = std::get<TimingExportFigures>(Figures(json));
    // Three entries, two candidates: the throughput and latency benchmarks of B are joined into
    // one figure.
    ASSERT_EQ(figures.Figures.size(), 2u);
    // The field named for throughput takes precedence over cycles_per_call, which is 3.0 in the
    // same entry.
    EXPECT_EQ(figures.Figures[0].Throughput, 2.1);
    EXPECT_EQ(figures.Figures[0].Latency, 7.5);
    // Here the name says what was measured, and cycles_per_call gives the value; real_time is
    // passed over because cycles are present.
    EXPECT_EQ(figures.Figures[1].Throughput, 2.2);
    EXPECT_EQ(figures.Figures[1].Latency, 7.9);
    EXPECT_EQ(figures.Figures[1].LatencyUnit, "cycles");
}

TEST(TimingExportsTest, DocumentsThatAreNotOursSayWhy) {
    const struct {
        const char* Json;
        const char* Why;
    } cases[] = {
        // clang-format off
        {"[1, 2, 3]", "no timing export"},
        {"{\"context\": {\"host_name\": \"x\"}, \"benchmarks\": []}", "no processor_description"},
        {"{\"context\": {\"processor_description\": \"X\"}, \"benchmarks\": [{\"name\": \"BM_Foo/8\"}]}",
         "no benchmark named Precision/Candidate/variant"},
        {"{\"context\": {\"processor_description\": \"X\"}, \"benchmarks\": [", "JSON error: the document ends early"},
        {"{\"a\": 1,}", "JSON error: an object member without its name"},
        {"{\"a\": 01x}", "JSON error"},
        {"{\"a\": \"\\q\"}", "JSON error: a bad escape"},
        // clang-format on
    };
    // The first three documents are valid JSON refused for their content, the last four fail in
    // the parser. Both kinds must arrive as a text.
    for (const auto& c : cases) {
        const auto figures = Figures(c.Json);
        ASSERT_TRUE(std::holds_alternative<std::string>(figures)) << c.Json;
        // Looks for a part of the reason, so a row may give just its beginning, as the one for the
        // malformed number does.
        EXPECT_NE(std::get<std::string>(figures).find(c.Why), std::string::npos) << std::get<std::string>(figures);
    }
}

TEST(TimingExportsTest, AJsonErrorNamesItsLine) {
    const std::variant<JsonValue, JsonError> document = ParseJson("{\n\"a\": [1,\n2,\n}\n");
    ASSERT_TRUE(std::holds_alternative<JsonError>(document));
    EXPECT_EQ(std::get<JsonError>(document).Line, 4u);
    // Two hundred arrays opened and none closed must come back as an error value, not as a crash.
    std::string deep(200, '[');
    EXPECT_TRUE(std::holds_alternative<JsonError>(ParseJson(deep)));
    const std::variant<JsonValue, JsonError> text = ParseJson("\"\\u00e9\\ud83d\\ude00\"");
    // The first escape becomes two bytes of UTF-8. The other two are a surrogate pair and form one
    // character, U+1F600, in four bytes; converted one by one they would give invalid UTF-8.
    EXPECT_EQ(*std::get<JsonValue>(text).String(), "\xC3\xA9\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace ostravine
