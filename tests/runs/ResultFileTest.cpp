// Header lines of the result files and appending a run to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ResultFileFixture.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "runs/ResultFile.h"

namespace ostravine {
namespace {

// Percent signs and quotes inside the name or the settings are neither interpreted nor escaped, so
// "%s" and the nested quotes are expected to come out as they went in.
TEST(ResultHeaderLines, PutEveryTextInUnchanged) {
    EXPECT_EQ(
        ResultHeaderLine1(RunKind::Validation, "22/12/24", "03:25:07", "ostravine", "1.2.0", "R- Q- O+"),
        "[22/12/24 03:25:07] Running \"ostravine\" validation version 1.2.0 with compiler settings: \"R- Q- O+\".");
    EXPECT_EQ(ResultHeaderLine1(RunKind::Benchmark, "12.22.2024", "3:25:07 AM", "a %s \"b\"", "1.2.0", "%d"),
              "[12.22.2024 3:25:07 AM] Running \"a %s \"b\"\" benchmark version 1.2.0 with compiler settings: \"%d\".");
    // Processor and features share one pair of quotes, joined by " / ", and the blank stands
    // before the colon of "CPU :", not after it.
    EXPECT_EQ(ResultHeaderLine2("Debian GNU/Linux 12 (bookworm)", "AMD Ryzen 5 @ 3600 MHz", "AMD MMX SSE SSE2"),
              "OS: \"Debian GNU/Linux 12 (bookworm)\". CPU :\"AMD Ryzen 5 @ 3600 MHz / AMD MMX SSE SSE2\".");
}

TEST_F(ResultFileTest, ANewFileHoldsTheHeadersTheReportAndOneEmptyLine) {
    EXPECT_EQ(AppendRunToResultFile(path_, "H1", "H2", Report), BlockLines);
    EXPECT_EQ(Content(), Block);
}

TEST_F(ResultFileTest, AnEmptyReportStillGetsItsHeadersAndTheEmptyLine) {
    // The returned lines carry no line ends, the file does: H1, H2 and the empty entry become
    // three lines ended by CR LF, so the file ends in two CR LF in a row.
    EXPECT_EQ(AppendRunToResultFile(path_, "H1", "H2", {}), (Lines{"H1", "H2", ""}));
    EXPECT_EQ(Content(), "H1\r\nH2\r\n\r\n");
}

TEST_F(ResultFileTest, EarlierContentStaysByteForByteInFront) {
    // A lone LF or a lone CR counts as a line end; only the last case, which ends in neither, gets
    // CR LF before the block. Its length is given because of the zero byte: 4 + 1 + 4 + 2 + 6 =
    // 17, where a plain literal would stop after "zero".
    const struct {
        std::string earlier;
        std::string between;  // what goes between the earlier bytes and the block
    } cases[] = {
        // clang-format off
        {"", ""},
        {"a\r\nb\nc\rd\r\n", ""},
        {"unix\n\n", ""},
        {"old mac\r", ""},
        {std::string("zero\0byte\r\nno end", 17), "\r\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        WriteContent(c.earlier);
        // The returned lines are the same in each case, so a CR LF put in between is not reported
        // as a line.
        EXPECT_EQ(AppendRunToResultFile(path_, "H1", "H2", Report), BlockLines) << c.earlier;
        EXPECT_EQ(Content(), c.earlier + c.between + Block) << c.earlier;
    }
}

TEST_F(ResultFileTest, TwoRunsGiveTwoBlocks) {
    AppendRunToResultFile(path_, "H1", "H2", Report);
    const Lines lines = AppendRunToResultFile(path_, "H1", "H2", Report);
    EXPECT_EQ(Content(), Block + Block);
    EXPECT_EQ(lines, BlockLines) << "only the block, the earlier content is not read";
}

TEST_F(ResultFileTest, ANameThatIsAFolderEndsTheRunWithTheFileAndTheReason) {
    fs::create_directory(path_);
    try {
        AppendRunToResultFile(path_, "H1", "H2", Report);
        // Unlike FAIL, this does not return, so the folder is still checked below when no error
        // came.
        ADD_FAILURE() << "no error";
    } catch (const MessageError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write \"" + path_ + "\": " + std::strerror(EISDIR));
    }
    EXPECT_TRUE(fs::is_directory(path_));
    // Nothing may be left inside the folder by the failed attempt either.
    EXPECT_TRUE(fs::is_empty(path_));
}

// The saved report replaces whatever the file held.
TEST_F(ResultFileTest, SavingWritesEachLineEndedByCrLf) {
    // Unlike an appended run, a saved report gets no headers and no closing empty line, so no
    // lines at all give an empty file.
    const struct {
        Lines lines;
        std::string bytes;
    } cases[] = {
        // clang-format off
        {{}, ""},
        {{""}, "\r\n"},
        {{"RegtSubQMVPas1\tDouble\t0\t1.1\t1.2\t2.3", "b"}, "RegtSubQMVPas1\tDouble\t0\t1.1\t1.2\t2.3\r\nb\r\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        // These 42 bytes outlast the longest case, which has 40, so a save that did not cut the
        // file would leave a tail.
        WriteContent("an older and longer content that must go\r\n");
        SaveReport(path_, c.lines);
        EXPECT_EQ(Content(), c.bytes);
    }
}

TEST_F(ResultFileTest, SavingOverAFolderNamesTheFileAndChangesNothing) {
    fs::create_directory(path_);
    try {
        SaveReport(path_, {"a"});
        FAIL() << "no error";
    } catch (const MessageError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write \"" + path_ + "\": " + std::strerror(EISDIR));
    }
    EXPECT_TRUE(fs::is_directory(path_));
}

}  // namespace
}  // namespace ostravine
