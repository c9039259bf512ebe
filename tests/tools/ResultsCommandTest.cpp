// The ostravine-results command: its three outputs, its messages on odd input and its exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "ResultScenario.h"
#include "TemporaryFolder.h"
#include "results/ResultOutput.h"
#include "results/Utf8Text.h"
#include "tools/ResultsCommand.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;
using test::Epyc;

// Runs the results command inside the test process and compares its exit code, output and error
// stream with expected text. The tests write result files, JSON exports or links into a temporary
// folder, hand it to RunCommand and search the captured streams; the folder must be filled before
// the call and removed after it. The fixture's tests share one scenario, while the input table
// puts a good block beside each odd file to show that the rest is still used. Exit code 0 allows
// notes, 1 means something was skipped, 2 that nothing was usable or the command line was wrong.
struct CommandResult {
    int Code = -1;
    std::string Out, Errors;
};

// The command writes to the two string streams instead of the console, and they are read only
// after it returns. The code starts at -1, which no test expects.
CommandResult RunCommand(const std::vector<std::string>& arguments) {
    std::ostringstream out, errors;
    CommandResult result;
    result.Code = RunResultsCommand(arguments, out, errors);
    result.Out = out.str();
    result.Errors = errors.str();
    return result;
}

// Splits one CSV line, undoing the quoting. The list starts with one empty field, so a line that
// ends in a comma yields a last empty field, and an empty line yields one field. A quoted field
// that spans lines is not handled, as the caller reads line by line. Example: "a""b",c gives the
// two fields a"b and c.
std::vector<std::string> CsvFields(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A doubled quote inside a quoted field stands for one quote character. This test has to
        // come before the plain one below, which would switch quoting off and on again and lose
        // the character.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            // Skips the second quote of the pair, which is why the loop runs on an index.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Counts matches, resuming one character after the start of the last one, so overlapping matches
// would count separately.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// Gives each test its own copy of the scenario. TearDown also runs after a failed ASSERT has left
// the test early, so the folder does not stay behind.
class ScenarioCommand : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test::MakeTemporaryFolder("results-command");
        test::WriteScenario(folder);
    }
    void TearDown() override { test::RemoveTemporaryFolder(folder); }
    fs::path folder;
};

TEST_F(ScenarioCommand, CsvHasARowPerCellAndTheFastestOfEachProcessor) {
    const CommandResult result = RunCommand({"--csv", folder.string()});
    ASSERT_EQ(result.Code, 0) << result.Errors;
    std::istringstream lines(result.Out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "precision,candidate,processor,abi,version,blocks,best,median,spread,verdict,fastest");
    std::map<test::CellName, std::string> marks;
    std::map<test::CellName, std::string> extended;
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = CsvFields(line);
        // Checked for rows of every precision, before the filter below, and before fields[10] is
        // read, which needs all 11 fields.
        ASSERT_EQ(fields.size(), 11u) << line;
        if (fields[0] != "Extended") continue;
        // The key runs processor, ABI, version, candidate, while the CSV has the candidate second;
        // hence the order 2, 3, 4, 1.
        marks[{fields[2], fields[3], fields[4], fields[1]}] = fields[10];
        extended[{fields[2], fields[3], fields[4], fields[1]}] = line;
    }
    // Comparing whole maps catches an unexpected cell as well as a missing or wrongly marked one.
    EXPECT_EQ(marks, test::ExpectedExtendedMarks());
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators of macro arguments. A missing cell makes the map return an empty
    // string, so the comparison fails instead of throwing.
    EXPECT_EQ((extended[{Epyc.Label(), "x86-64", "1.2.0", test::Waz}]),
              "Extended,RectSub_WAZ_IA32,\"" + Epyc.Label() + "\",x86-64,1.2.0,3,90,91,2.2,Passed,yes");
    // A failed verdict keeps its figures, but the last column stays empty: such a cell is not
    // marked as fastest.
    EXPECT_EQ((extended[{test::Northwood.Label(), "i386", "1.1.0", test::Waz}]),
              "Extended,RectSub_WAZ_IA32,\"" + test::Northwood.Label() + "\",i386,1.1.0,1,130,130,0.0,Failed,");
    // The spread is the distance between the best and the worst block, relative to the best. With
    // two blocks, a best of 60 and a median of 70 put the other one at 80, and (80 - 60) / 60
    // gives 33.3 %.
    EXPECT_EQ((extended[{test::Athlon.Label(), "x86-64", "1.1.0", test::Pas1}]),
              "Extended,RegtSubQMVPas1,\"" + test::Athlon.Label() + "\",x86-64,1.1.0,2,60,70,33.3,Passed,yes");
    // Without a block the count is 0 and the five columns after it are empty, yet their commas
    // remain, so the row still has 11 fields.
    EXPECT_EQ((extended[{test::Nehemiah.Label(), "i386", "1.0.0", "MyKernel v2"}]),
              "Extended,MyKernel v2,\"" + test::Nehemiah.Label() + "\",i386,1.0.0,0,,,,,");
}

TEST_F(ScenarioCommand, MarkdownShowsEachCellWithItsMarks) {
    const CommandResult result = RunCommand({folder.string()});
    ASSERT_EQ(result.Code, 0) << result.Errors;
    const std::string& md = result.Out;
    // The line break in the pattern ties the heading to the start of a line, and the blank after
    // it keeps deeper headings out.
    EXPECT_EQ(Count(md, "\n### "), 2u) << md;  // Extended and Double; the files hold no Single lines
    // Columns: the processors in name order, x86-64 before i386, versions in order.
    EXPECT_NE(md.find("| Candidate | P1 x86-64 1.1.0 | P2 x86-64 1.2.0 | P2 i386 1.2.0 | P3 x86-64 1.0.0 | "
                      "P4 i386 1.1.0 | P5 i386 1.0.0 |"),
              std::string::npos)
        << md;
    // The '[' of the target escaped: "[x](y)" would be a link.
    const auto shown = [](const test::MadeUpProcessor& p) { return p.NameAndSignature + " \\[" + p.Target + "]"; };
    EXPECT_NE(md.find("- P1: " + shown(test::Athlon) + "\n"), std::string::npos) << md;
    EXPECT_NE(md.find("- P2: " + shown(Epyc) + "\n"), std::string::npos);
    // A '_' after a ')' could begin an emphasis.
    EXPECT_NE(md.find("- P5: " + test::Nehemiah.NameAndSignature + " \\[Blended_IA32_Centaur (VIA)\\_F6_M9]\n"),
              std::string::npos);
    EXPECT_NE(md.find("| RectSub_WAZ_IA32 | 70 / 70.5 · 2 blocks · 1.4 % · Passed · † | 90 / 91 · 3 blocks · 2.2 % · "
                      "Passed · tp 25.8 cyc, lat 30.5 cyc · "
                      "**fastest** · † |"),
              std::string::npos)
        << md;
    // The Athlon's disagreeing blocks are flagged in the cell, and named on the error stream.
    EXPECT_NE(md.find("60 / 70 · 2 blocks · 33.3 % ⚠ · Passed · **fastest**"), std::string::npos);
    EXPECT_NE(result.Errors.find("P1 x86-64 1.1.0 Extended RegtSubQMVPas1: its blocks differ by 33.3 % (flagged)"),
              std::string::npos)
        << result.Errors;
    EXPECT_NE(md.find("80 / 80 · 2 blocks · 0.0 % · Passed · **tied**"), std::string::npos);
    // A dash fills each column in which the candidate has no result. The last one still says that
    // the benchmark failed, so a fault is not mistaken for a missing measurement.
    EXPECT_NE(md.find("| MyKernel v2 | – | – | – | – | – | benchmark Failed · no verdict · † |"), std::string::npos)
        << md;
}

TEST_F(ScenarioCommand, HtmlHoldsATableAndAChartPerPrecisionAndNothingFromOutside) {
    const CommandResult result = RunCommand({"--html", folder.string()});
    ASSERT_EQ(result.Code, 0) << result.Errors;
    const std::string& html = result.Out;
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(Count(html, "<table class=\"results\""), 2u);
    EXPECT_EQ(Count(html, "<svg class=\"chart\""), 2u);
    // One bar per cell with a figure: 19 Extended cells less the faulted one, 2 Double ones.
    EXPECT_EQ(Count(html, "<rect class=\"bar"), 18u + 2u);
    // The pattern for all bars above leaves out the closing quote, so its 20 matches include this
    // failed one.
    EXPECT_EQ(Count(html, "<rect class=\"bar failed\""), 1u);  // RectSub_WAZ_IA32 on the Pentium 4
    EXPECT_EQ(Count(html, "<td class=\"fastest\">"), 4u);
    EXPECT_EQ(Count(html, "<td class=\"tied\">"), 2u + 2u);
    // Substrings by which a page could load or link to something outside itself. "http:" also
    // rules out a namespace attribute on the charts, which SVG inside HTML does not need.
    for (const char* outside : {"<script", "http:", "https:", "src=", "<link", "@import", "url("}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

// A folder with one good block, and the file of the case beside it.
const std::string GoodFile = "Quillomer_1.2.0_Benchmark_Good.txt";
// The row GoodBlock must produce: its two figures of 10 add up to 20, which is both best and
// median of the single block. Verdict and fastest are empty, as no validation goes with it. The
// "[Good]" in the label goes with the last part of GoodFile, so the two must change together.
const std::string GoodRow = "Extended,Good,\"" + Epyc.NameAndSignature + " [Good]\",x86-64,1.2.0,1,20,20,0.0,,";

std::string GoodBlock() { return test::BlockText(Epyc, {}, false, {test::BenchmarkLine("Good", "Extended", 10, 10)}); }

// An empty string at the end of the list becomes the empty line that closes a block; cases that
// leave it out write a block cut short.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Each row writes one odd file, then names the message, the exit code and the start of the row
// that must survive. Where the message says "skipped" the code is 1; where it is only a note, the
// content is used in full and the code stays 0.
TEST(ResultsCommandInput, EachOddInputIsNamedWithFileAndLineAndTheRestIsUsed) {
    const std::string bad = "Quillomer_1.2.0_Benchmark_Odd.txt";
    const std::string header1 =
        ResultHeaderLine1(RunKind::Benchmark, "12/22/26", "08:23:17", "ostravine", "1.2.0", "R- Q- O+");
    const std::string header2 = ResultHeaderLine2("OS", Epyc.Description(), "AMD");
    const std::string line = test::BenchmarkLine("Odd", "Double", 11, 11);
    const std::string otherLine = test::BenchmarkLine("Odd", "Double", 12, 12);
    const struct {
        const char* Case;
        // Called later in the loop with that case's folder. The lambdas capture the strings above
        // by reference, which works because they run while this test's locals still exist.
        std::function<void(const fs::path&)> Write;
        std::string Message;  // after the folder's path
        int Code;
        std::string Row;           // what of the odd file is still used; empty: nothing
        std::size_t Messages = 0;  // messages naming the odd file, when counted
    } cases[] = {
        // clang-format off
        {"torn last block",
         [&](const fs::path& f) {
             test::WriteFile((f / bad).string(), Crlf({header1, header2, line, ""}) + header1 + "\r\n" + header2 +
                                                     "\r\n" + otherLine.substr(0, 12));
         },
         "/" + bad +
             ":5: skipped: lines 5-7: the last block is cut short (no empty line ends it; a run stopped "
             "during its write?): left out",
         1, "Double,Odd,"},
        {"block cut short before the next one",
         [&](const fs::path& f) {
             test::WriteFile((f / bad).string(),
                             Crlf({header1, header2, otherLine.substr(0, 9), header1, header2, line, ""}));
         },
         "/" + bad + ":1: skipped: lines 1-3: a block that no empty line ends (cut short?): left out", 1,
         "Double,Odd,"},
        {"block without its header",
         [&](const fs::path& f) {
             test::WriteFile((f / bad).string(), Crlf({line, otherLine, ""}));
         },
         "/" + bad +
             ":1: skipped: lines 1-2: a block without its header lines (2 report lines); its processor "
             "is unknown",
         1, ""},
        {"block without its second header line",
         [&](const fs::path& f) {
             // One header line is not enough: the second one describes the processor, and without
             // it the report line belongs to no column.
             test::WriteFile((f / bad).string(), Crlf({header1, line, ""}));
         },
         "/" + bad +
             ":1: skipped: lines 1-2: a block without its header lines (1 report line); its processor is "
             "unknown",
         1, ""},
        {"a line that is no report line",
         [&](const fs::path& f) {
             // Only the bad line is dropped; the valid one after it still gives the row. The tabs
             // appear in the message as a backslash and a t, which keeps it on one readable line.
             test::WriteFile((f / bad).string(), Crlf({header1, header2, "Odd\tDouble\t4\t11\t11\t23", line, ""}));
         },
         "/" + bad + ":3: skipped: not a report line: \"Odd\\tDouble\\t4\\t11\\t11\\t23\"", 1, "Double,Odd,"},
        {"a header in another locale's number format",
         [&](const fs::path& f) {
             test::MadeUpProcessor comma = Epyc;
             comma.Clock = "2596,1";
             test::WriteFile((f / bad).string(), test::BlockText(comma, {}, false, {line}));
         },
         "/" + bad +
             ":2: note: the clock reads \"2596,1 MHz\" in another locale's number format; the processor is "
             "the same",
         0, "Double,Odd,"},
        {"LF line ends",
         [&](const fs::path& f) {
             // The first of the two last line feeds ends the report line, the second makes the
             // empty line that closes the block.
             test::WriteFile((f / bad).string(), header1 + "\n" + header2 + "\n" + line + "\n\n");
         },
         "/" + bad + ":1: note: lines end in LF, not CR LF; read all the same", 0, "Double,Odd,"},
        {"line ends that change",
         [&](const fs::path& f) {
             test::WriteFile((f / bad).string(), header1 + "\r\n" + header2 + "\n" + line + "\r\n\r\n");
         },
         "/" + bad + ":2: note: line ends change from CR LF to LF here; read all the same", 0, "Double,Odd,"},
        {"an empty file", [&](const fs::path& f) { test::WriteFile((f / bad).string(), ""); },
         "/" + bad + ": skipped: an empty file", 1, ""},
        {"no result file at all",
         [&](const fs::path& f) { test::WriteFile((f / bad).string(), "Dear maintainer,\nhere are my results.\n"); },
         "/" + bad + ":1: skipped: not a result file (no header line of a run)", 1, ""},
        // Said once, not once for its line ends and once for every line.
        {"bytes of no text",
         [&](const fs::path& f) {
             std::string bytes;
             // The bytes run from 1 to 251, so there is no zero among them, but CR and LF occur
             // again and again and break the text into many lines. That gives a reader many
             // chances to complain, where one message is wanted.
             for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 7919) % 251 + 1);
             test::WriteFile((f / bad).string(), bytes);
         },
         "/" + bad + ":1: skipped: not a result file (no header line of a run)", 1, "", 1},
        {"a JSON export of another program",
         [&](const fs::path& f) {
             test::WriteFile((f / "other.json").string(),
                             "{\"context\": {\"host_name\": \"x\", \"num_cpus\": 4}, \"benchmarks\": "
                             "[{\"name\": \"BM_Sort/64\", \"real_time\": 10}]}");
         },
         "/other.json:1: skipped: a benchmark export, but not the workbench's (its context names no "
         "processor_description)",
         1, ""},
        {"a JSON file cut short",
         [&](const fs::path& f) {
             // The text breaks off inside a string on its third line, which is the line the
             // message has to name.
             test::WriteFile((f / "cut.json").string(), "{\n  \"context\": {\n    \"processor_description\": \"X");
         },
         "/cut.json:3: skipped: not valid JSON: a string without its closing quote", 1, ""},
        {"bytes that are no UTF-8 in a name",
         [&](const fs::path& f) {
             // 0xE9 opens a three-byte sequence in UTF-8, but no continuation bytes follow. The
             // expected row has EF BF BD, the UTF-8 form of U+FFFD, in its place.
             test::WriteFile((f / bad).string(),
                             Crlf({header1, header2, test::BenchmarkLine("Odd\xE9", "Double", 11, 11), ""}));
         },
         "/" + bad + ":3: note: bytes that are no UTF-8 text: each output shows them as U+FFFD", 0,
         "Double,Odd\xEF\xBF\xBD,"},
        {"bytes that are no UTF-8 in an export",
         [&](const fs::path& f) {
             test::WriteFile((f / "latin1.json").string(),
                             test::ExportText("Caf\xE9 CPU (GenuineIntel, type 0, family 6, model F, stepping 6)",
                                              "ostravine", {{"Double", "Odd", "plain", 8.3, 26.6, ""}}));
         },
         "/latin1.json:6: note: bytes that are no UTF-8 text: each output shows them as U+FFFD", 0,
         "Double,Odd,\"Caf\xEF\xBF\xBD CPU"},
        {"a link that leads out of the folder",
         [&](const fs::path& f) { fs::create_symlink("/etc/hostname", f / bad); },
         "/" + bad + ": skipped: a link that leads out of the folder (to /etc/hostname): not followed", 1, ""},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A folder for each case, so that no odd file is left over for the next one.
        const fs::path folder = test::MakeTemporaryFolder("results-input");
        test::WriteFile((folder / GoodFile).string(), GoodBlock());
        c.Write(folder);
        const CommandResult result = RunCommand({"--csv", folder.string()});
        // The checks in this loop are EXPECTs: after a failure the remaining cases still run and
        // the folder is still removed.
        EXPECT_EQ(result.Code, c.Code) << result.Errors;
        // The folder's path in front and the line break behind make this match the message to its
        // end, so an added remark would fail.
        EXPECT_NE(result.Errors.find(folder.string() + c.Message + "\n"), std::string::npos) << result.Errors;
        if (c.Messages > 0) {
            EXPECT_EQ(Count(result.Errors, "/" + bad + ":"), c.Messages) << result.Errors;
        }
        EXPECT_NE(result.Out.find(GoodRow + "\n"), std::string::npos) << result.Out;
        if (!c.Row.empty()) {
            EXPECT_NE(result.Out.find(c.Row), std::string::npos) << result.Out;
        } else {
            // Two line breaks mean two lines, so the odd file has added nothing.
            EXPECT_EQ(Count(result.Out, "\n"), 2u) << result.Out;  // the header and the good row only
        }
        test::RemoveTemporaryFolder(folder);
    }
}

// With nothing usable, the report is still written and says so, while the reasons go to the error
// stream. A file that cannot be opened, an empty argument list and an unknown option share the
// same exit code.
TEST(ResultsCommandInput, NothingUsableExitsTwoAndAWrongCommandLineToo) {
    const fs::path folder = test::MakeTemporaryFolder("results-nothing");
    test::WriteFile((folder / "Quillomer_1.2.0_Benchmark_Empty.txt").string(), "");
    CommandResult result = RunCommand({folder.string()});
    EXPECT_EQ(result.Code, 2);
    EXPECT_NE(result.Errors.find("nothing usable in the input (1 files read)"), std::string::npos) << result.Errors;
    EXPECT_NE(result.Out.find("No results."), std::string::npos);

    result = RunCommand({(folder / "missing.txt").string()});
    EXPECT_EQ(result.Code, 2);
    EXPECT_NE(result.Errors.find("missing.txt: skipped: cannot open: No such file or directory"), std::string::npos);
    EXPECT_EQ(RunCommand({}).Code, 2);
    EXPECT_EQ(RunCommand({"--pdf", folder.string()}).Code, 2);
    test::RemoveTemporaryFolder(folder);
}

TEST(ResultsCommandInput, AFolderIsSearchedForResultFilesOnlyAndEachFileReadOnce) {
    const fs::path folder = test::MakeTemporaryFolder("results-search");
    fs::create_directories(folder / "dave" / "old");
    fs::create_directories(folder / ".git");
    test::WriteFile((folder / "dave" / "old" / GoodFile).string(), GoodBlock());
    test::WriteFile((folder / "dave" / "README.md").string(), "# Dave's machine\n");
    // If the search entered this folder, the text would be reported as no result file, and both
    // the exit code and the check for ".git" below would fail.
    test::WriteFile((folder / ".git" / GoodFile).string(), "not read");
    // A link inside the folder to a file inside it, and the file named on the command line too.
    fs::create_symlink(folder / "dave" / "old" / GoodFile, folder / "dave" / "Quillomer_1.2.0_Benchmark_Link.txt");
    // One file can be reached in three ways: by the search, through the link and by its own name.
    // The first is read and the other two are reported, hence the count of 2 below.
    const CommandResult result = RunCommand({"--csv", folder.string(), (folder / "dave" / "old" / GoodFile).string()});
    EXPECT_EQ(result.Code, 0) << result.Errors;
    EXPECT_NE(result.Out.find(GoodRow + "\n"), std::string::npos) << result.Out;
    EXPECT_EQ(Count(result.Errors, "the same file as one read before: read once"), 2u) << result.Errors;
    // A file whose name is not that of a result is passed over without a message, unlike an odd
    // result file.
    EXPECT_EQ(result.Errors.find("README"), std::string::npos);
    EXPECT_EQ(result.Errors.find(".git"), std::string::npos);
    test::RemoveTemporaryFolder(folder);
}

// Names of a hostile file, and how each output must show them: the CSV
// cell as written (raw), the Markdown text. A TAB or CR can begin a name
// only through an export's escapes.
TEST(ResultsCommandOutput, HostileNamesAreTextInEveryOutputAndNumbersStayNumbers) {
    const std::string R(ReplacementCharacter);
    const struct {
        std::string Name, Csv, Markdown;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"",
         "=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+2", "\"'+1+2\"", "+1+2"},
        {"-3", "\"'-3\"", "-3"},
        {"@SUM(A1)", "\"'@SUM(A1)\"", "@SUM(A1)"},
        {"Tom&Jerry&lt;b&gt;", "Tom&Jerry&lt;b&gt;", "Tom&amp;Jerry&amp;lt;b&amp;gt;"},
        {"<img src=x onerror=alert(1)>", "<img src=x onerror=alert(1)>", "\\<img src=x onerror=alert(1)\\>"},
        {"*bold*_em_", "*bold*_em_", "\\*bold\\*\\_em\\_"},
        {"a|b`c`\\d", "a|b`c`\\d", "a\\|b\\`c\\`\\\\d"},
        {"[x](javascript:alert(1))", "[x](javascript:alert(1))", "\\[x](javascript:alert(1))"},
        {"~~gone~~ $x$", "~~gone~~ $x$", "\\~\\~gone\\~\\~ \\$x\\$"},
        {"In_Word_Stays", "In_Word_Stays", "In_Word_Stays"},
        {"Bad\xFF\xFEName", "Bad" + R + R + "Name", "Bad" + R + R + "Name"},
        {"\tTab", "\"'\tTab\"", R + "Tab"},
        {"\r=Cr", "\"'\r=Cr\"", R + "=Cr"},
    };
    // The processor's name begins with '=', so the guard is needed in a second CSV column as well.
    const test::MadeUpProcessor hostile{"=2+5 (GenuineIntel, type 0, family 6, model F, stepping 6)", "Hostile"};
    const fs::path folder = test::MakeTemporaryFolder("results-hostile");
    std::vector<std::string> lines;
    std::vector<test::ExportEntry> exported;
    for (const auto& c : cases) {
        // Names without TAB or CR go into the text file, the two others into the export. This
        // decides the figures expected later: names in the text file have a block, exported ones
        // do not.
        if (c.Name.find_first_of("\t\r") == std::string::npos) {
            lines.push_back(test::BenchmarkLine(c.Name, "Double", 10, 10));
        } else {
            // Writes the first character as a JSON escape, a backslash and a letter, because JSON
            // allows no raw control character inside a string.
            exported.push_back(
                {"Double", (c.Name[0] == '\t' ? "\\t" : "\\r") + c.Name.substr(1), "plain", 8.3, 26.6, ""});
        }
    }
    // An escape sequence, in a cell whose blocks disagree: the note on the
    // error stream names it without acting on the terminal.
    const std::string escape = "Esc\x1B[2J";
    lines.push_back(test::BenchmarkLine(escape, "Double", 10, 10));
    // The second block repeats only the escape name, with 30 and 30 instead of 10 and 10. Its sums
    // are 60 and 20, so the spread is (60 - 20) / 20, the 200 % expected in the message below.
    test::WriteFile((folder / test::ResultFileNameOf(hostile, {}, false)).string(),
                    test::BlockText(hostile, {}, false, lines) +
                        test::BlockText(hostile, {}, false, {test::BenchmarkLine(escape, "Double", 30, 30)}));
    test::WriteFile((folder / "hostile.json").string(), test::ExportText(hostile.Description(), "ostravine", exported));

    const CommandResult csv = RunCommand({"--csv", folder.string()});
    const CommandResult md = RunCommand({"--markdown", folder.string()});
    const CommandResult html = RunCommand({"--html", folder.string()});
    for (const CommandResult* result : {&csv, &md, &html}) {
        EXPECT_EQ(result->Code, 0) << result->Errors;
        // The name with the bytes FF and FE would make an output invalid if it were copied through
        // unchanged.
        EXPECT_TRUE(IsUtf8(result->Out));
    }
    // The apostrophe stands inside the quotes, in front of the '=', so a spreadsheet takes the
    // cell as text; the quotes alone only protect the commas.
    const std::string processor = "\"'=2+5 (GenuineIntel, type 0, family 6, model F, stepping 6) [Hostile]\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const bool fromExport = c.Name.find_first_of("\t\r") != std::string::npos;
        // The figures stay plain numbers beside a guarded cell.
        const std::string row = "Double," + c.Csv + "," + processor + ",x86-64,1.2.0," +
                                (fromExport ? std::string("0,,,,,\n") : std::string("1,20,20,0.0,,"));
        // The leading line break ties the match to the start of a row, so a name found further
        // along cannot satisfy it.
        EXPECT_NE(csv.Out.find("\n" + row), std::string::npos) << csv.Out;
        EXPECT_NE(md.Out.find("\n| " + c.Markdown + " | "), std::string::npos) << md.Out;
    }
    // The error stream shows the escape character as '?', while the Markdown below shows U+FFFD
    // and also escapes the bracket. Neither may contain the raw byte.
    EXPECT_NE(md.Errors.find(" Double Esc?[2J: its blocks differ by 200 % (flagged)\n"), std::string::npos)
        << md.Errors;
    EXPECT_EQ(md.Errors.find('\x1B'), std::string::npos);
    EXPECT_NE(md.Out.find("\n| Esc" + R + "\\[2J | "), std::string::npos);
    // Without the raw tag a browser has no image element to build; the next line makes sure that
    // the name is still shown, as text.
    EXPECT_EQ(html.Out.find("<img"), std::string::npos);
    EXPECT_NE(html.Out.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    test::RemoveTemporaryFolder(folder);
}

// A name too long for the chart's column is shortened around an ellipsis
// and whole in its tooltip; one that fits widens the column instead. (How
// wide they are drawn is measured in the browser's test.)
TEST(ResultsCommandOutput, ChartNamesFitTheirColumnAndLongOnesKeepTheWholeNameInATooltip) {
    // The name has 97 characters, with a distinct beginning and end around the run of W, so the
    // checks can tell which parts survive the shortening.
    const std::string longName = "RegtSubQMV" + std::string(80, 'W') + "_Tail_2";
    const std::string wide = "RegtSubQMVIA32_WithAMuchLongerName_2";
    const fs::path folder = test::MakeTemporaryFolder("results-long");
    test::WriteFile(
        (folder / test::ResultFileNameOf(Epyc, {}, false)).string(),
        test::BlockText(Epyc, {}, false,
                        {test::BenchmarkLine(longName, "Double", 10, 10), test::BenchmarkLine(wide, "Extended", 10, 10),
                         test::BenchmarkLine("Short", "Single", 10, 10)}));
    const CommandResult html = RunCommand({"--html", folder.string()});
    ASSERT_EQ(html.Code, 0) << html.Errors;
    // The charts in the precisions' order: Extended, Double, Single.
    const std::string svg = "<svg class=\"chart\" width=\"";
    std::vector<int> widths;
    for (std::size_t at = html.Out.find(svg); at != std::string::npos; at = html.Out.find(svg, at + 1)) {
        // The number conversion stops at the quote that closes the attribute, so the rest of the
        // page does not matter.
        widths.push_back(std::stoi(html.Out.substr(at + svg.size())));
    }
    // Needed before the indexing below, and an ASSERT because a missing chart would make it read
    // past the vector's end.
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_GT(widths[0], 900) << "widened for the name that fits";
    EXPECT_NE(html.Out.find(">" + wide + "</text>"), std::string::npos);
    // The long name's column is at least as wide as the one that fitted the 36-character name:
    // names are shortened only once widening is used up.
    EXPECT_GE(widths[1], widths[0]);
    EXPECT_EQ(widths[2], 900) << "a short name, the narrow chart";
    const std::size_t title = html.Out.find("><title>" + longName + "</title>");
    ASSERT_NE(title, std::string::npos) << html.Out;
    // Steps over "><title>" and "</title>", 8 characters each, and the name between them. What
    // follows, up to "</text>", is the name as drawn.
    const std::size_t start = title + longName.size() + 16;
    const std::string shown = html.Out.substr(start, html.Out.find("</text>", start) - start);
    EXPECT_TRUE(shown.starts_with("RegtSubQMVWW")) << shown;
    // A W on both sides of the ellipsis shows that the cut fell inside the run, with both ends of
    // the name kept.
    EXPECT_NE(shown.find("W\u2026W"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("W_Tail_2")) << shown;
    // Sizes are in bytes, and the ellipsis alone takes three; the drawn name must stay below 97 /
    // 2 = 48.
    EXPECT_LT(shown.size(), longName.size() / 2) << shown;
    test::RemoveTemporaryFolder(folder);
}

}  // namespace
}  // namespace ostravine
