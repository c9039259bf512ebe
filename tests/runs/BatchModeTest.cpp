// Command-line switches, the clean step and the display check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "TemporaryFolder.h"
#include "TestSystem.h"
#include "runs/BatchMode.h"
#include "runs/CandidateSwitches.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// A match needs exactly two characters, "-" or "/" and then the letter, with case ignored on both
// sides: "-B" matches 'b'. Letters cannot be bundled, so "-bv" is no 'B', and a space before or
// after spoils the match.
TEST(BatchSwitchMatching, TheWholeArgumentIsOnePrefixAndTheLetter) {
    const struct {
        const char* argument;
        char letter;
        bool matches;
    } cases[] = {
        // clang-format off
        {"-b", 'B', true},   {"/B", 'B', true},   {"-B", 'b', true},  {"/c", 'C', true},
        {"-V", 'V', true},   {"-bv", 'B', false}, {"--b", 'B', false}, {"b", 'B', false},
        {"-", 'B', false},   {"/", 'B', false},   {"", 'B', false},    {"\\B", 'B', false},
        {"-v", 'B', false},  {"-b ", 'B', false}, {" -b", 'B', false}, {"+b", 'B', false},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesSwitch(c.argument, c.letter), c.matches) << '"' << c.argument << "\" for " << c.letter;
    }
}

// Position and order do not matter, and a repeated switch such as "-v" with "/V" just sets its
// flag once more. An argument that is no switch is skipped without an error, so "x" and "report"
// do not stop the "/b" after them from counting.
TEST(BatchSwitchParsing, FindsEachSwitchAnywhereAndIgnoresTheRest) {
    using Args = std::vector<std::string>;
    const struct {
        Args arguments;
        bool clean, benchmark, validate;
    } cases[] = {
        // clang-format off
        {{}, false, false, false},
        {{"/c"}, true, false, false},
        {{"-V", "-B"}, false, true, true},
        {{"x", "-C", "report", "/b"}, true, true, false},
        {{"-x"}, false, false, false},
        {{"-bv", "--b", "b", "-cv"}, false, false, false},
        {{"-v", "/V"}, false, false, true},
        // clang-format on
    };
    for (const auto& c : cases) {
        const BatchSwitches switches = ParseBatchSwitches(c.arguments);
        EXPECT_EQ(switches.clean, c.clean) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(switches.benchmark, c.benchmark) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(switches.validate, c.validate) << ::testing::PrintToString(c.arguments);
    }
}

// Repeatable, in the order given, only with "="; its value is never a run
// switch, and it is none itself.
TEST(CandidateFileSwitch, GivesEveryFileInOrderAndMatchesNoRunSwitch) {
    using Args = std::vector<std::string>;
    // The list keeps duplicates: a.S given twice comes back twice, on either side of /x/b.so. An
    // empty value still yields one entry, the empty string, whereas the bare "--candidates" yields
    // none and does not take the argument after it.
    const struct {
        Args arguments;
        Args files;
    } cases[] = {
        // clang-format off
        {{}, {}},
        {{"--candidates=a.S"}, {"a.S"}},
        {{"--candidates=a.S", "-V", "--candidates=/x/b.so", "--candidates=a.S"}, {"a.S", "/x/b.so", "a.S"}},
        {{"--candidates=-B"}, {"-B"}},
        {{"--candidates="}, {""}},
        {{"--candidates", "a.S", "-candidates=a.S", "--Candidates=a.S"}, {}},
        // clang-format on
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCandidateFiles(c.arguments), c.files) << ::testing::PrintToString(c.arguments);
    }
    // These values would each be a run switch if they stood alone, so a parser that looked inside
    // the argument would set a flag here.
    const BatchSwitches switches = ParseBatchSwitches({"--candidates=-B", "--candidates=/V", "--candidates=-C"});
    EXPECT_FALSE(switches.clean || switches.benchmark || switches.validate);
}

// A switch of ours that takes a file, given without "=" or with no file:
// the message names the form with "=" and, where the next argument looks
// like the file meant, that file.
TEST(ValueSwitchMistake, ABareOrEmptyValueSwitchIsNamedInItsFormWithEquals) {
    using Args = std::vector<std::string>;
    // An empty string means no mistake. The next argument is offered as the file unless it looks
    // like a switch: "-V" and "/b" give the placeholder FILE, yet "/home/me/Mine.S" is offered
    // although it too starts with a slash. With two mistakes only the first is told, as the case
    // with "--export-csv=" before "--candidates" shows.
    const struct {
        Args arguments;
        std::string said;
    } cases[] = {
        {{}, ""},
        {{"-V", "--candidates=a.S", "--export-json=t.json", "--export-csv=t.csv"}, ""},
        {{"--candidates="}, ""},  // refused by the loading, which names the empty file
        {{"--candidates", "Mine.S", "-V"},
         "--candidates takes its file after \"=\", in the same argument: --candidates=Mine.S"},
        {{"-B", "--candidates", "/home/me/Mine.S"},
         "--candidates takes its file after \"=\", in the same argument: --candidates=/home/me/Mine.S"},
        {{"--candidates"}, "--candidates takes its file after \"=\", in the same argument: --candidates=FILE"},
        {{"--candidates", "-V"}, "--candidates takes its file after \"=\", in the same argument: --candidates=FILE"},
        {{"--candidates", "/b"}, "--candidates takes its file after \"=\", in the same argument: --candidates=FILE"},
        {{"--export-json", "--export-csv=t.csv"},
         "--export-json takes its file after \"=\", in the same argument: --export-json=FILE"},
        {{"-B", "--export-csv", "t.csv"},
         "--export-csv takes its file after \"=\", in the same argument: --export-csv=t.csv"},
        {{"-B", "--export-json="}, "--export-json= names no file: --export-json=FILE"},
        {{"--export-csv=", "--candidates", "a.S"}, "--export-csv= names no file: --export-csv=FILE"},
        {{"--Candidates", "a.S", "-candidates", "--candidate"}, ""},  // not ours: left to Qt or ignored
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValueSwitchMistake(c.arguments), c.said) << ::testing::PrintToString(c.arguments);
    }
}

// Gives each test a temporary folder of its own, so that deleting files by their full path touches
// nothing outside it.
class DeleteResultFilesTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = test::MakeTemporaryFolder("batch-mode"); }
    void TearDown() override { test::RemoveTemporaryFolder(folder_); }
    std::string PathOf(const char* name) const { return (folder_ / name).string(); }
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the test goes on.
    void Create(const char* name) const { std::ofstream(PathOf(name)) << "x"; }

    fs::path folder_;
};

// The third file lies in the same folder but is not passed in, which shows that deletion goes by
// the two given paths and not by folder.
TEST_F(DeleteResultFilesTest, DeletesBothResultFilesAndNothingElse) {
    Create("validation.txt");
    Create("benchmark.txt");
    Create("results.txt");
    DeleteResultFiles(PathOf("validation.txt"), PathOf("benchmark.txt"));
    EXPECT_FALSE(fs::exists(PathOf("validation.txt")));
    EXPECT_FALSE(fs::exists(PathOf("benchmark.txt")));
    EXPECT_TRUE(fs::exists(PathOf("results.txt")));
}

TEST_F(DeleteResultFilesTest, WhatIsAbsentOrCannotBeDeletedIsPassedOver) {
    // A folder under the result file's name stands for what cannot be deleted. It is empty, so a
    // plain filesystem remove would take it away; the test requires that it stays.
    fs::create_directory(PathOf("validation.txt"));
    Create("benchmark.txt");
    DeleteResultFiles(PathOf("validation.txt"), PathOf("benchmark.txt"));
    EXPECT_TRUE(fs::is_directory(PathOf("validation.txt")));
    // The second file must go even though the first path could not be deleted.
    EXPECT_FALSE(fs::exists(PathOf("benchmark.txt")));
    // Nothing is left to compare here: the call passes if no exception leaves it when both paths
    // are absent.
    DeleteResultFiles(PathOf("absent-1.txt"), PathOf("absent-2.txt"));
}

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied into a string before the variable is changed, because the
        // pointer from getenv may not stay valid after that. An unset variable leaves old_ empty,
        // which is different from one set to "".
        if (const char* old = std::getenv(name)) old_ = old;
        test::SetTestEnvironment(name, value);
    }
    // An empty old_ clears the variable again, so one that was unset does not come back as an
    // empty string.
    ~ScopedVariable() { test::SetTestEnvironment(name_, old_); }
    // A copy would restore the variable a second time, perhaps after another object had changed
    // it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used
    // below do.
    const char* name_;
    std::optional<std::string> old_;
};

// Either variable is enough, but one set to "" counts as unset: an empty DISPLAY with "wayland-0"
// has a display, and two empty ones have none.
TEST(HasDisplay, NeedsANonEmptyDisplayName) {
    using V = std::optional<std::string>;
    const struct {
        V x11, wayland;
        bool has;
    } cases[] = {
        // clang-format off
        {std::nullopt, std::nullopt, false}, {V(""), V(""), false},         {V(":0"), std::nullopt, true},
        {std::nullopt, V("wayland-0"), true}, {V(""), V("wayland-0"), true}, {V(":1"), V(""), true},
        // clang-format on
    };
    for (const auto& c : cases) {
        // Both variables are set or cleared in every case, so the display of the machine running
        // the tests cannot decide the result. They are restored at the end of each pass, before
        // the next case.
        const ScopedVariable x11("DISPLAY", c.x11);
        const ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(HasDisplay(), c.has) << c.x11.value_or("(unset)") << " / " << c.wayland.value_or("(unset)");
    }
}

}  // namespace
}  // namespace ostravine
