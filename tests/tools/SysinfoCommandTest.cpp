// The ostravine-sysinfo command on recorded processors and on this machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "TestSystem.h"
#include "sysinfo/ProjectVersion.h"
#include "sysinfo/SystemInfo.h"
#include "tools/SysinfoCommand.h"

namespace ostravine {
namespace {

// Runs the command in-process on string streams and checks the exit code, standard output and
// standard error of each run. Recorded dumps are compared with known text, temporary files stand
// for unusable or differently laid out dumps, and a run without arguments is compared with what
// the library itself detected. Every run goes through Command, and DumpFile supplies the temporary
// files. The exit codes expected are 0 for success, 1 for a dump that cannot be used and 2 for a
// wrong command line.
std::string Fixture(const std::string& name) { return std::string(OSTRAVINE_CPUID_FIXTURES) + "/" + name; }

struct CommandRun {
    int code;
    std::string out;
    std::string errors;
};

// The arguments leave out the program name, so an empty vector is a plain call. Both streams are
// new for each run, so nothing of an earlier run can show up in a later comparison.
CommandRun Command(const std::vector<std::string>& arguments) {
    std::ostringstream out, errors;
    const int code = RunSysinfoCommand(arguments, out, errors);
    return {code, out.str(), errors.str()};
}

TEST(SysinfoCommandTest, ARecordedProcessorPrintsItsFactsAndNamesButNoClock) {
    const CommandRun run = Command({"--cpuid", Fixture("amd_epyc_family25_15cores.txt")});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "");
    // The whole text is compared, so a line added, dropped or moved fails too. The signature
    // 00A00F11 holds base family F and extended family 0A, hence 15 + 10 = 25, which the last line
    // shows in hex as 019.
    EXPECT_EQ(run.out,
              "VendorIndex: 1 (AMD)\n"
              "ProcessorSignature: 00A00F11\n"
              "Family: 25\n"
              "Model: 1\n"
              "BaseModel: 1\n"
              "L1CodeCacheKB: 32\n"
              "L1DataCacheKB: 32\n"
              "L2CacheKB: 512\n"
              "L3CacheKB: 0\n"
              "Features: FPU TSC CX8 SEP CMOV MMX FXSR SSE SSE2 SSE3 CX16 X64 MMXExt\n"
              "ProcessorTarget: 4 (Blended_SSE2)\n"
              "FeatureList: AMD MMX SSE SSE2 SSE3\n"
              "ResultFileNameBase: Blended_SSE2_AMD_F25_M1\n"
              "ProcessorNameAndSignature: AMD EPYC (AuthenticAMD, type 0, family 019, model 01, stepping 1)\n");
}

TEST(SysinfoCommandTest, ASpecificTargetAndAVendorWithBlanks) {
    const CommandRun northwood = Command({"--cpuid", Fixture("intel_northwood_pentium4.txt")});
    // This target's file name base is the bare target name, while the blended and replacement
    // targets in these tests also carry vendor, family and model.
    EXPECT_NE(northwood.out.find("ProcessorTarget: 7 (Northwood)\nFeatureList: Intel MMX SSE SSE2\n"
                                 "ResultFileNameBase: Northwood\n"),
              std::string::npos)
        << northwood.out;
    const CommandRun centaur = Command({"--cpuid", Fixture("centaur_via_samuel2.txt")});
    EXPECT_NE(centaur.out.find("VendorIndex: 2 (Centaur (VIA))\n"), std::string::npos) << centaur.out;
    // The vendor's blank and parentheses go into the file name base unchanged.
    EXPECT_NE(centaur.out.find("ResultFileNameBase: RTLReplacement_Centaur (VIA)_F6_M7\n"), std::string::npos)
        << centaur.out;
}

// A file of its own for each case, removed at the end.
class DumpFile {
public:
    // The process id keeps test processes that run at the same time from sharing a file.
    DumpFile(const std::string& name, const std::string& text)
        : path_(::testing::TempDir() + name + "." + std::to_string(::getpid()) + ".txt") {
        // The stream is a temporary, so the text is flushed and the file closed before the
        // constructor ends and the command opens it. Binary mode keeps the CR and LF bytes of the
        // line-end cases as given.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~DumpFile() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Every way a dump can be unusable ends with exit 1, nothing on standard
// output and a message that says which file, line or leaf: never a
// processor of silent zeros.
TEST(SysinfoCommandTest, DumpsThatCannotBeUsed) {
    // The first register gives 00000002 as the highest leaf, so a usable dump that starts with
    // this line also needs leaves 1 and 2.
    const std::string leaf0 = "CPUID 00000000: 00000002-756E6547-6C65746E-49656E69\n";
    const DumpFile prose("not_a_dump", "This is a letter, not a CPUID dump.\n");
    // Leaf 1 has three registers instead of four. The good line after it must not hide that.
    const DumpFile badLeaf1("bad_leaf1", leaf0 + "CPUID 00000001: 00000F27-00010809-00004400\n" +
                                             "CPUID 00000002: 665B5001-00000000-00000000-007B7040\n");
    const DumpFile gap("gap", leaf0 + "CPUID 00000002: 665B5001-00000000-00000000-007B7040\n");
    const DumpFile noLeaf0("no_leaf0", "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\n");
    const std::string folder = ::testing::TempDir();
    // The name only labels failures. /dev/zero never ends, so the read has to stop at a limit of
    // its own, 16777216 bytes or 16 MiB.
    const struct {
        const char* name;
        std::string path;
        std::string message;
    } cases[] = {
        // clang-format off
        {"missing", "/nonexistent/dump.txt",
         "Cannot read the CPUID dump \"/nonexistent/dump.txt\": No such file or directory"},
        {"folder", folder, "Cannot read \"" + folder + "\": Is a directory"},
        {"endless", "/dev/zero", "Cannot read \"/dev/zero\": " + test::EndlessDeviceReason("More than 16777216 bytes")},
        {"no CPUID lines", prose.Path(), prose.Path() + " holds no CPUID lines"},
        {"unreadable leaf 1", badLeaf1.Path(),
         "\"" + badLeaf1.Path() + "\" line 2: \"CPUID 00000001: 00000F27-00010809-00004400\" is no CPUID line"},
        {"leaf missing in the range", gap.Path(),
         "\"" + gap.Path() + "\" has no line for leaf 00000001, which leaf 00000000 claims (highest leaf 00000002)"},
        {"no leaf 0", noLeaf0.Path(), "\"" + noLeaf0.Path() + "\" has no line for leaf 00000000"},
        // clang-format on
    };
    for (const auto& c : cases) {
        const CommandRun run = Command({"--cpuid", c.path});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and text after the message is allowed.
        EXPECT_EQ(run.errors.rfind("ostravine-sysinfo: " + c.message, 0), 0u) << c.name << ": " << run.errors;
    }
}

// The same processor in every line-end convention and in the other layouts
// of the public collections gives the same facts.
TEST(SysinfoCommandTest, AnyLineEndAndLayoutReadsTheSameProcessor) {
    std::ifstream fixture(Fixture("intel_northwood_pentium4.txt"), std::ios::binary);
    const std::string unix((std::istreambuf_iterator<char>(fixture)), {});
    // The replacements below assume bare LF line ends. With a CR already there, the CR LF case
    // would hold CR CR LF instead.
    ASSERT_EQ(unix.find('\r'), std::string::npos);
    const CommandRun expected = Command({"--cpuid", Fixture("intel_northwood_pentium4.txt")});
    ASSERT_EQ(expected.code, 0) << expected.errors;

    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = unix;
        // The search goes on behind the inserted text. "\r\n" contains the "\n" it replaced, so
        // searching again from the same place would never end.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        // clang-format off
        {"CR LF", replaced("\n", "\r\n")},
        {"CR", replaced("\n", "\r")},
        {"tab after the leaf", replaced(": ", ":\t")},
        {"registers by blanks", replaced("-", " ")},
        // clang-format on
    };
    for (const auto& c : cases) {
        // The file is removed at the end of each pass, so the next layout can reuse the same path.
        const DumpFile dump("layout", c.text);
        const CommandRun run = Command({"--cpuid", dump.Path()});
        EXPECT_EQ(run.code, 0) << c.name << ": " << run.errors;
        EXPECT_EQ(run.out, expected.out) << c.name;
    }
}

TEST(SysinfoCommandTest, AWrongCommandLineShowsTheUsage) {
    // The first list spells out its type so that the bare braces after it become the same kind of
    // vector. The cases are an option without its file, an unknown option, one argument too many
    // and a file without the option.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--cpuid"}, {"--bogus"}, {"--cpuid", "a", "b"}, {"file.txt"}}) {
        const CommandRun run = Command(arguments);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors.rfind("usage: ostravine-sysinfo [--cpuid FILE]\n", 0), 0u) << run.errors;
    }
    // Usage that was asked for is a success and goes to standard output, not to standard error as
    // above.
    const CommandRun help = Command({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: ostravine-sysinfo", 0), 0u);
}

TEST(SysinfoCommandTest, ThisMachinePrintsWhatTheWorkbenchDetects) {
    const CommandRun run = Command({});
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    std::ostringstream facts;
    WriteProcessorFacts(ProcessorFacts, facts);
    const std::string expectedStart = facts.str() + "ProcessorTarget: " + std::to_string(ProcessorTarget) + " (" +
                                      TargetNames[ProcessorTarget] + ")\nFeatureList: " + FeatureList() +
                                      "\nProcessorDescription: " + ProcessorNameAndSignature(SystemCpuidSource()) +
                                      ", ";
    // This has to hold before the rest is cut off, since the cut assumes that the output is at
    // least as long as the expected start.
    ASSERT_EQ(run.out.compare(0, expectedStart.size(), expectedStart), 0) << run.out;
    const std::string rest = run.out.substr(expectedStart.size());
    const std::string tail = "\nOsDescription: " + OsDescription() + "\nProgramVersion: " OSTRAVINE_VERSION_TEXT "\n";
    // Something must stand between the name with signature and the tail, though its value is not
    // checked. The check also keeps the subtraction below from wrapping around.
    ASSERT_GT(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << run.out;
    // Ten lines of facts, from VendorIndex to Features, and one each for target, feature list,
    // processor description, system description and version make 15.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 15) << "nothing else is printed";
}

}  // namespace
}  // namespace ostravine
