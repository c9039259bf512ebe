// Export targets refused before a run: nothing the run reads or keeps is
// replaced, through whatever name, and nothing the replacement cannot write
// waits until after the run to be said.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "TemporaryFolder.h"
#include "platform/Errors.h"
#include "runs/ExportSwitches.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// One complete result block: a header line, a machine line, one tab-separated line and an empty
// line, with CRLF endings. Tests write it wherever a file has to count as a result file by its
// content.
const std::string ResultBlockText =
    "[04/01/27 11:06:59] Running \"ostravine\" benchmark version 1.2.0 with compiler settings: \"R- Q- O+\".\r\n"
    "OS: \"x\". CPU :\"y / z\".\r\nA\tDouble\t0\tPassed\t1\t2\r\n\r\n";

class ExportTargetsTest : public ::testing::Test {
protected:
    // Gives every test the three files a run would spare. The benchmark file gets two blocks and
    // the validation file one, so a mix-up of the two shows when their bytes are compared.
    void SetUp() override {
        folder_ = test::MakeTemporaryFolder("export-targets");
        validation_ = In("Quillomer_1.2.0_Validation_Blended_SSE2_AMD_F25_M1.txt");
        benchmark_ = In("Quillomer_1.2.0_Benchmark_Blended_SSE2_AMD_F25_M1.txt");
        candidate_ = In("mine.S");
        Write(validation_, ResultBlockText);
        Write(benchmark_, ResultBlockText + ResultBlockText);
        Write(candidate_, "KERNEL_ENTRY(Mine_Double)\n");
    }
    void TearDown() override { test::RemoveTemporaryFolder(folder_); }

    std::string In(const std::string& name) const { return (folder_ / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on file
    // before the caller goes on. Binary mode keeps each \r\n as written, and an existing file is
    // truncated.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, which differs from the non-empty text
    // the tests expect.
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Parsing and checking share one try block, so a refusal from either comes back as its text.
    // Only MessageError is caught; another exception fails the test. No export is written here.
    std::string MessageOf(const std::vector<std::string>& arguments) const {
        try {
            RequireExportTargets(ParseExportSwitches(arguments),
                                 FilesAnExportSpares(validation_, benchmark_, {candidate_}));
        } catch (const MessageError& error) {
            return error.what();
        }
        return "no error";
    }

    fs::path folder_;
    std::string validation_, benchmark_, candidate_;
};

TEST_F(ExportTargetsTest, NothingTheRunReadsOrKeepsIsAnExportTarget) {
    // Three other names for spared files. The symbolic links can be resolved to a path, but a hard
    // link has none to follow, so it can be matched only by the identity of the file.
    fs::create_symlink(benchmark_, In("link.json"));
    fs::create_hard_link(validation_, In("hard.csv"));
    fs::create_symlink(candidate_, In("mine.json"));
    // This name has nothing of a result file's pattern, so only the content can give the file
    // away.
    Write(In("copy.txt"), ResultBlockText);
    const std::string kept = "; an export never replaces it";
    // The _i386, Results and 1.1.0 files are never created, so those refusals rest on the name
    // alone.
    const struct {
        std::string argument, target, reason;
    } cases[] = {
        {"--export-json=", benchmark_, "it is the benchmark result file" + kept},
        {"--export-csv=", benchmark_, "it is the benchmark result file" + kept},
        {"--export-json=", validation_, "it is the validation result file" + kept},
        {"--export-json=", In("link.json"), "it leads to the benchmark result file \"" + benchmark_ + "\"" + kept},
        {"--export-csv=", In("hard.csv"), "it leads to the validation result file \"" + validation_ + "\"" + kept},
        {"--export-json=", In("Quillomer_1.2.0_Benchmark_Blended_SSE2_AMD_F25_M1_i386.txt"),
         "it is a result file of the other build" + kept},
        {"--export-csv=", In("Quillomer_1.2.0_Results_Blended_SSE2_AMD_F25_M1.txt"), "it is the results file" + kept},
        {"--export-json=", In("Quillomer_1.1.0_Validation_Other.txt"),
         "it is named as a result file; an export never replaces one"},
        {"--export-csv=", In("copy.txt"), "it holds result blocks; an export never replaces a result file"},
        {"--export-json=", candidate_, "it is a candidate file" + kept},
        {"--export-csv=", In("mine.json"), "it leads to a candidate file \"" + candidate_ + "\"" + kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument + c.target);
        // The message quotes the target as it was given; for a link, the reason adds the file it
        // leads to.
        EXPECT_EQ(MessageOf({c.argument + c.target}), "Cannot export to \"" + c.target + "\": " + c.reason);
    }
    // The checks themselves must not open a target in a way that truncates it.
    EXPECT_EQ(Read(benchmark_), ResultBlockText + ResultBlockText);
    EXPECT_EQ(Read(validation_), ResultBlockText);
}

TEST_F(ExportTargetsTest, WhatTheReplacementCouldNotWriteIsSaidBeforeTheRun) {
    // Nothing reads this FIFO, so a check that opened it for writing in blocking mode would hang.
    ASSERT_EQ(::mkfifo(In("fifo").c_str(), 0600), 0);
    fs::create_directory(In("folder"));
    // The strerror texts come from the running system, so the expectations follow its wording. The
    // last target fails because its parent folder does not exist.
    const struct {
        std::string target, reason;
    } cases[] = {
        {In("fifo"), "Not a regular file but a FIFO"},
        {In("folder"), std::strerror(EISDIR)},
        {"/dev/null", "Not a regular file but a character device"},
        {In("missing/timings.json"), std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(MessageOf({"--export-json=" + c.target}), "Cannot write \"" + c.target + "\": " + c.reason);
    }
}

TEST_F(ExportTargetsTest, OneFileForBothExportsAndASwitchWithoutAFileAreRefused) {
    Write(In("earlier.json"), "{}\n");
    fs::create_symlink(In("earlier.json"), In("earlier.csv"));
    const std::string both =
        "--export-json= and --export-csv= name one file, and the second export would replace "
        "the first";
    // new.txt does not exist yet, so the clash has to be found from the names.
    EXPECT_EQ(MessageOf({"--export-json=" + In("new.txt"), "--export-csv=" + In("new.txt")}),
              "Cannot export to \"" + In("new.txt") + "\": " + both);
    // Here the names differ and the link makes them one file; the message quotes the CSV target,
    // as given.
    EXPECT_EQ(MessageOf({"--export-json=" + In("earlier.json"), "--export-csv=" + In("earlier.csv")}),
              "Cannot export to \"" + In("earlier.csv") + "\": " + both);
    for (const char* unnamed : {"--export-json=", "--export-csv="}) {
        EXPECT_EQ(MessageOf({"-B", unnamed}), std::string(unnamed) + " names no file: give one after the \"=\"");
        // Parsed outside MessageOf, so a throw would fail the test: parsing accepts the empty
        // name, and Given() without Any() records a switch that names no file.
        const ExportSwitches parsed = ParseExportSwitches({unnamed});
        EXPECT_FALSE(parsed.Any());
        EXPECT_TRUE(parsed.Given());
    }
}

TEST_F(ExportTargetsTest, NewNamesAndEarlierExportsAreTaken) {
    // Neither the names nor the contents resemble a result file, so both may be replaced.
    Write(In("earlier.json"), "{\n  \"context\": {}\n}\n");
    Write(In("earlier.csv"), "name,iterations\n");
    EXPECT_EQ(MessageOf({}), "no error");
    EXPECT_EQ(MessageOf({"--export-json=" + In("new.json"), "--export-csv=" + In("new.csv")}), "no error");
    EXPECT_EQ(MessageOf({"--export-json=" + In("earlier.json"), "--export-csv=" + In("earlier.csv")}), "no error");
    // A dangling link is replaced itself, so it leads nowhere that matters.
    fs::create_symlink(In("gone.json"), In("dangling.json"));
    EXPECT_EQ(MessageOf({"--export-json=" + In("dangling.json")}), "no error");
}

}  // namespace
}  // namespace ostravine
