// The ostravine-sysinfo command on recorded processors and on this machine.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "sysinfo/SystemInfo.h"
#include "tools/SysinfoCommand.h"

namespace ostravine {
namespace {

std::string Fixture(const std::string& name) { return std::string(OSTRAVINE_CPUID_FIXTURES) + "/" + name; }

struct CommandRun {
    int code;
    std::string out;
    std::string errors;
};

CommandRun Command(const std::vector<std::string>& arguments) {
    std::ostringstream out, errors;
    const int code = RunSysinfoCommand(arguments, out, errors);
    return {code, out.str(), errors.str()};
}

TEST(SysinfoCommandTest, ARecordedProcessorPrintsItsFactsAndNamesButNoClock) {
    const CommandRun run = Command({"--cpuid", Fixture("amd_epyc_family25_15cores.txt")});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.errors, "");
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
    EXPECT_NE(northwood.out.find("ProcessorTarget: 7 (Northwood)\nFeatureList: Intel MMX SSE SSE2\n"
                                 "ResultFileNameBase: Northwood\n"),
              std::string::npos)
        << northwood.out;
    const CommandRun centaur = Command({"--cpuid", Fixture("centaur_via_samuel2.txt")});
    EXPECT_NE(centaur.out.find("VendorIndex: 2 (Centaur (VIA))\n"), std::string::npos) << centaur.out;
    EXPECT_NE(centaur.out.find("ResultFileNameBase: RTLReplacement_Centaur (VIA)_F6_M7\n"), std::string::npos)
        << centaur.out;
}

TEST(SysinfoCommandTest, DumpsThatCannotBeUsed) {
    const std::string empty = ::testing::TempDir() + "not_a_dump." + std::to_string(::getpid()) + ".txt";
    std::ofstream(empty) << "This is a letter, not a CPUID dump.\n";
    const struct {
        const char* name;
        std::string path;
        const char* message;
    } cases[] = {
        {"missing", "/nonexistent/dump.txt", "/nonexistent/dump.txt"},
        {"no CPUID lines", empty, "holds no CPUID lines"},
    };
    for (const auto& c : cases) {
        const CommandRun run = Command({"--cpuid", c.path});
        EXPECT_EQ(run.code, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << ": " << run.errors;
    }
    std::remove(empty.c_str());
}

TEST(SysinfoCommandTest, AWrongCommandLineShowsTheUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--cpuid"}, {"--bogus"}, {"--cpuid", "a", "b"}, {"file.txt"}}) {
        const CommandRun run = Command(arguments);
        EXPECT_EQ(run.code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors.rfind("usage: ostravine-sysinfo [--cpuid FILE]\n", 0), 0u) << run.errors;
    }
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
                                      "\nProcessorDescription: " + ProcessorNameAndSignature(SystemCpuidSource()) + ", ";
    ASSERT_EQ(run.out.compare(0, expectedStart.size(), expectedStart), 0) << run.out;
    const std::string rest = run.out.substr(expectedStart.size());
    const std::string tail = "\nOsDescription: " + OsDescription() + "\nProgramVersion: 1.2.0\n";
    ASSERT_GT(rest.size(), tail.size());
    EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 15) << "nothing else is printed";
}

}  // namespace
}  // namespace ostravine
