// Files of five processors, two ABIs and three versions pooled into the tables.
#include <gtest/gtest.h>

#include <sstream>

#include "ResultScenario.h"
#include "TemporaryFolder.h"
#include "kernels/Precision.h"
#include "results/ResultInputs.h"
#include "results/ResultTables.h"

namespace ostravine {
namespace {

using test::Epyc;

// Reads a written set of result files once per test, pools them and checks the resulting tables
// cell by cell. SetUp writes the scenario to a temporary folder, lets ReadInputs fill the
// collection and keeps its summary, messages and tables. Table and Cell then look up results by
// precision word, candidate and pool key, and return references into the fixture's tables, which
// must stay unchanged while a test holds one. The tests at the end build small collections by
// hand, without files.
class ScenarioTables : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::MakeTemporaryFolder("result-tables");
        test::WriteScenario(folder);
        Diagnostics diagnostics(messages);
        summary = ReadInputs({folder.string()}, collection, diagnostics);
        // The Diagnostics object ends with SetUp, so its answer is saved here; the text it wrote
        // lives on in messages.
        skipped = diagnostics.AnythingSkipped();
        tables = collection.Tables();
    }
    void TearDown() override { test::RemoveTemporaryFolder(folder); }

    // Finds a table by its precision's word instead of by position, so the tests do not depend on
    // the order of the tables. An unknown word throws, which ends the test with that word in the
    // message.
    const PrecisionTable& Table(const char* word) {
        for (const PrecisionTable& table : tables.Tables) {
            if (PrecisionWords[table.Precision] == word) return table;
        }
        throw std::runtime_error(std::string("no table for ") + word);
    }
    // The cell of a candidate in the column of a processor, ABI and version.
    const std::optional<TableCell>& Cell(const char* word, const std::string& candidate, const std::string& processor,
                                         const std::string& abi, const std::string& version) {
        const PrecisionTable& table = Table(word);
        const auto row = std::find(table.Candidates.begin(), table.Candidates.end(), candidate);
        EXPECT_NE(row, table.Candidates.end()) << candidate;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            // A table's Columns hold indexes into the shared tables.Columns. The key is therefore
            // found through the index, while At takes the position within this table.
            const PoolKey& key = tables.Columns[table.Columns[column]].Key;
            if (key == PoolKey{processor, abi, version}) {
                return table.At(static_cast<std::size_t>(row - table.Candidates.begin()), column);
            }
        }
        // Static, because the function returns a reference that has to outlive the call.
        static const std::optional<TableCell> none;
        ADD_FAILURE() << "no column " << processor << " " << abi << " " << version;
        return none;
    }

    std::filesystem::path folder;
    std::ostringstream messages;
    ResultCollection collection;
    InputSummary summary;
    bool skipped = false;
    ResultTables tables;
};

TEST_F(ScenarioTables, PoolsTheBlocksOfEachProcessorAbiAndVersion) {
    // The decimal comma checked below is reported in the messages, yet it does not count as
    // something skipped.
    EXPECT_FALSE(skipped) << messages.str();
    EXPECT_EQ(summary.ExportsUsed, 1u);
    // The decimal comma is named, and its block joins the others of its machine.
    EXPECT_NE(messages.str().find("Quillomer_1.2.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:"), std::string::npos);
    EXPECT_NE(messages.str().find("\"2596,1 MHz\" in another locale's number format"), std::string::npos);
    ASSERT_EQ(tables.Processors.size(), 5u);
    // Six columns for five processors: the EPYC has one for x86-64 and one for i386, because
    // blocks of different ABIs are not pooled.
    ASSERT_EQ(tables.Columns.size(), 6u);

    const std::optional<TableCell>& waz = Cell("Extended", test::Waz, Epyc.Label(), "x86-64", "1.2.0");
    ASSERT_TRUE(waz);
    EXPECT_EQ(waz->Blocks, 3u);
    EXPECT_EQ(waz->Best, 90);
    EXPECT_EQ(waz->Median, 91.0);
    // The spread is a percentage of the best figure: 2 above 90 gives about 2.2.
    EXPECT_NEAR(*waz->Spread, 100.0 * 2 / 90, 1e-9);
    EXPECT_EQ(waz->Validation, Verdict::Passed);
    // It failed on the Pentium 4, so it carries the mark here too.
    EXPECT_TRUE(waz->FailedSomewhere);
    // The mark belongs to the candidate and not to the column, so another candidate in the same
    // column stays without it.
    EXPECT_FALSE(Cell("Extended", test::Pas1, Epyc.Label(), "x86-64", "1.2.0")->FailedSomewhere);
    // This is the failure that the mark above comes from. The EPYC cell keeps its own verdict,
    // Passed.
    EXPECT_EQ(Cell("Extended", test::Waz, test::Northwood.Label(), "i386", "1.1.0")->Validation, Verdict::Failed);

    // Two blocks: the median between them.
    EXPECT_EQ(Cell("Extended", test::Pas1, Epyc.Label(), "i386", "1.2.0")->Median, 100.5);
}

TEST_F(ScenarioTables, MarksTheFastestThatPassedOnEachProcessor) {
    std::map<test::CellName, std::string> marks;
    const PrecisionTable& table = Table("Extended");
    for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            const std::optional<TableCell>& cell = table.At(row, column);
            // A candidate without results in a column has an empty cell. It gets no entry in the
            // map, so the expected marks must not list it either.
            if (!cell) continue;
            const PoolKey& key = tables.Columns[table.Columns[column]].Key;
            // An unmarked cell is entered as an empty string, so the comparison below also notices
            // a cell that is missing or one too many.
            marks[{key.Processor, key.Abi, key.Version, table.Candidates[row]}] = cell->Mark == Fastest::Yes    ? "yes"
                                                                                  : cell->Mark == Fastest::Tied ? "tied"
                                                                                                                : "";
        }
    }
    EXPECT_EQ(marks, test::ExpectedExtendedMarks());

    // 22 against 22 in Double: a tie, not a winner.
    EXPECT_EQ(Cell("Double", test::Pas1, Epyc.Label(), "x86-64", "1.2.0")->Mark, Fastest::Tied);
    EXPECT_EQ(Cell("Double", "RegtSubQMVIA32_2", Epyc.Label(), "x86-64", "1.2.0")->Mark, Fastest::Tied);
}

TEST_F(ScenarioTables, FlagsBlocksThatDisagreeAndKeepsAFaultedCandidate) {
    const std::optional<TableCell>& wild = Cell("Extended", test::Pas1, test::Athlon.Label(), "x86-64", "1.1.0");
    EXPECT_TRUE(wild->WildSpread);
    // 20 above a best of 60 is about 33 percent, which is flagged as wild; the EPYC's 2.2 percent
    // shows the scale of an ordinary one.
    EXPECT_NEAR(*wild->Spread, 100.0 * 20 / 60, 1e-9);
    EXPECT_FALSE(Cell("Extended", test::Ia32, test::Athlon.Label(), "x86-64", "1.1.0")->WildSpread);

    const std::optional<TableCell>& own = Cell("Extended", "MyKernel v2", test::Nehemiah.Label(), "i386", "1.0.0");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->BenchmarkFailed);
    // A failed benchmark leaves the best figure empty rather than zero, which would otherwise look
    // like the fastest time.
    EXPECT_FALSE(own->Best);
    // The mark is set although this cell holds no validation verdict, as the next check shows.
    EXPECT_TRUE(own->FailedSomewhere);
    EXPECT_EQ(own->Validation, Verdict::None);
}

TEST_F(ScenarioTables, ExportFiguresJoinTheRowsOfTheirProcessorAndAbi) {
    const std::optional<TableCell>& pas1 = Cell("Extended", test::Pas1, Epyc.Label(), "x86-64", "1.2.0");
    // The lower of its two variants, in cycles.
    EXPECT_EQ(pas1->Throughput, 26.0);
    EXPECT_EQ(pas1->ThroughputUnit, "cycles");
    EXPECT_EQ(pas1->Latency, 31.0);
    EXPECT_EQ(Cell("Extended", test::Waz, Epyc.Label(), "x86-64", "1.2.0")->Throughput, 25.8);
    // A candidate without a figure in the export keeps an empty throughput, though it has a cell
    // from the result files.
    EXPECT_FALSE(Cell("Extended", test::Ia32, Epyc.Label(), "x86-64", "1.2.0")->Throughput);
    // The export came from the x86-64 program.
    EXPECT_FALSE(Cell("Extended", test::Pas1, Epyc.Label(), "i386", "1.2.0")->Throughput);
    // The empty candidate is no candidate.
    const PrecisionTable& extended = Table("Extended");
    EXPECT_EQ(std::count(extended.Candidates.begin(), extended.Candidates.end(), "EmptyCandidate"), 0);
}

TEST(ResultCollectionTest, ABlockThatRepeatsACandidateCountsOnceWithItsBest) {
    ResultCollection collection;
    ResultBlock block{"P", "x86-64", "1.2.0", 1, {}, {}};
    // The same candidate twice in one block: the pairs add up to 11 + 12 = 23 and 11 + 11 = 22.
    // The block counts once, with the lower sum.
    block.Benchmarks = {{"A", "Double", '0', BenchmarkTimes{11, 12}}, {"A", "Double", '0', BenchmarkTimes{11, 11}}};
    // A pass followed by a failure: the failure decides the verdict.
    block.Validations = {{"A", "Double", '0', true}, {"A", "Double", '0', false}};
    collection.AddBlock(block);
    const ResultTables tables = collection.Tables();
    ASSERT_EQ(tables.Tables.size(), 1u);
    const std::optional<TableCell>& cell = tables.Tables[0].At(0, 0);
    EXPECT_EQ(cell->Blocks, 1u);
    EXPECT_EQ(cell->Best, 22);
    EXPECT_EQ(cell->Validation, Verdict::Failed);
    // The candidate is alone in its column and thus the fastest, but a failed validation keeps it
    // from being marked.
    EXPECT_EQ(cell->Mark, Fastest::No);
}

TEST(ResultCollectionTest, AnExportOfAProcessorWithoutFilesMakesAColumnOfItsOwn) {
    ResultCollection collection;
    TimingExportFigures figures{"Some CPU", "i386", "", {}};
    figures.Figures.push_back({1, "A", 4.5, "cycles", std::nullopt, ""});
    // No block is added, so the column, the table and the row must all come from the export.
    collection.AddExport(figures);
    const ResultTables tables = collection.Tables();
    ASSERT_EQ(tables.Columns.size(), 1u);
    EXPECT_EQ(tables.Columns[0].Label, "P1 i386");
    EXPECT_EQ(tables.Tables.at(0).At(0, 0)->Throughput, 4.5);
}

}  // namespace
}  // namespace ostravine
