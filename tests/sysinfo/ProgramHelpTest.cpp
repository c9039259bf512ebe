// The --help and --version requests and their texts.
#include "sysinfo/ProgramHelp.h"

#include <gtest/gtest.h>

#include "sysinfo/ProjectVersion.h"

namespace ostravine {
namespace {

// Checks which argument lists ask for a text, then the version and usage texts themselves. The
// first test passes whole argument lists to FindInformationRequest, so both the exact spelling of
// an option and its place in the list matter. The second builds its expected strings from the same
// version constants as the program, so a version change needs no edit here.
TEST(ProgramHelpTest, OnlyTheWholeLongOptionsAskAndTheFirstOneWins) {
    struct Case {
        std::vector<std::string> arguments;
        InformationRequest expected;
    };
    const Case cases[] = {
        {{}, InformationRequest::None},
        {{"-B", "-V", "-C", "/B"}, InformationRequest::None},
        // Near misses are left to the program, like every argument it does not know.
        {{"-help", "/help", "--HELP", "--help=1", "--versions", "-version", "--Version", "help"},
         InformationRequest::None},
        {{"-B", "--help"}, InformationRequest::Help},
        {{"--version", "-B"}, InformationRequest::Version},
        {{"--version", "--help"}, InformationRequest::Version},
        {{"--help", "--version"}, InformationRequest::Help},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The joined arguments serve only as the failure message; for the empty list it is blank.
        for (const std::string& argument : c.arguments) shown += argument + " ";
        EXPECT_EQ(FindInformationRequest(c.arguments), c.expected) << shown;
    }
}

TEST(ProgramHelpTest, TextsNameTheProgramItsVersionSwitchesAndFiles) {
    const std::string version = std::string("ostravine-x ") + OSTRAVINE_VERSION_TEXT + " (file version " +
                                std::to_string(ProjectVersionMajor) + "." + std::to_string(ProjectVersionMinor) + "." +
                                std::to_string(ProjectVersionPatch) + "." + std::to_string(ProjectVersionBuild) + ")\n";
    EXPECT_EQ(VersionText("ostravine-x"), version);

    for (const bool withWindow : {true, false}) {
        const std::string usage = WorkbenchUsage("ostravine-x", withWindow);
        // A search backwards from position 0 can match only at the start, so this demands a
        // prefix, not just a mention.
        EXPECT_EQ(usage.rfind("usage: ostravine-x ", 0), 0u) << usage;
        for (const char* part :
             {"-B ", "-V ", "-C ", "--candidates=FILE", "--export-json=FILE", "--export-csv=FILE", "--rank[=PRECISION]",
              "--least-effect=CYCLES", "--help", "--version", "current folder"}) {
            EXPECT_NE(usage.find(part), std::string::npos) << part << " is missing from:\n" << usage;
        }
        // "<processor>" is literal text in the usage. Only a build with 4-byte pointers expects
        // "_i386" before ".txt".
        const std::string file = std::string("Quillomer_") + OSTRAVINE_VERSION_TEXT + "_Benchmark_<processor>" +
                                 (sizeof(void*) == 4 ? "_i386" : "") + ".txt";
        EXPECT_NE(usage.find(file), std::string::npos) << usage;
        // Comparing with withWindow checks both ways: the phrase must be there with a window and
        // absent without one.
        EXPECT_EQ(usage.find("window, which needs a display") != std::string::npos, withWindow) << usage;
    }
}

}  // namespace
}  // namespace ostravine
