// The OS, feature-list, build, version and file-name texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>

#include "SysinfoTestSupport.h"
#include "sysinfo/ProjectVersion.h"

namespace ostravine {
namespace {

// Compares the texts that describe a system, a processor's features, the build, the program's
// version and a result file with fixed expected strings. Most tests walk a table: a row fills a
// fresh record, the function under test turns it into text, and the row's own text is the
// expectation. This helper fills the record for the operating system table, where the system name
// may be left out. The version tests differ in that they read files from disk, among them the
// running test program itself.
OsVersionRecord Version(std::uint32_t platform, std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                        std::string servicePack, std::string name = "") {
    OsVersionRecord record;
    record.PlatformId = platform;
    record.MajorVersion = major;
    record.MinorVersion = minor;
    record.BuildNumber = build;
    record.ServicePack = std::move(servicePack);
    record.SystemName = std::move(name);
    return record;
}

// The build number decides between two names of version 10.0: 21999 still gives Windows 10, 22000
// gives Windows 11. On the 9x rows it is printed whole, not cut to its low 16 bits: 0x040003B6
// appears as 67109814, not 950. The row with "\0junk" passes its length of 19, because a plain
// literal would already end at the zero; the text must stop there. A system name counts only with
// LinuxPlatform, as the last row shows by giving one to platform 2.
TEST(OsDescriptionTest, TableOfPlatformsAndVersions) {
    struct Case {
        OsVersionRecord version;
        const char* text;
    } const cases[] = {
        // clang-format off
        {Version(2, 3, 51, 1057, "Service Pack 5"), "Windows NT 3.51 (NT.3.51.1057) Service Pack 5"},
        {Version(2, 4, 0, 1381, "Service Pack 6"), "Windows NT 4.0 (NT.4.0.1381) Service Pack 6"},
        {Version(2, 5, 0, 2195, "Service Pack 4"), "Windows 2000 (NT.5.0.2195) Service Pack 4"},
        {Version(2, 5, 1, 2600, "Service Pack 3"), "Windows XP (NT.5.1.2600) Service Pack 3"},
        {Version(2, 5, 2, 3790, ""), "Windows Server 2003 (NT.5.2.3790) "},
        {Version(2, 6, 0, 6002, "Service Pack 2"), "Windows Vista (NT.6.0.6002) Service Pack 2"},
        {Version(2, 6, 1, 7601, "Service Pack 1"), "Windows 7 (NT.6.1.7601) Service Pack 1"},
        {Version(2, 6, 2, 9200, ""), "Windows 8 (NT.6.2.9200) "},
        {Version(2, 6, 3, 9600, ""), "Windows 8.1 (NT.6.3.9600) "},
        {Version(2, 10, 0, 10240, ""), "Windows 10 (NT.10.0.10240) "},
        {Version(2, 10, 0, 19045, ""), "Windows 10 (NT.10.0.19045) "},
        {Version(2, 10, 0, 21999, ""), "Windows 10 (NT.10.0.21999) "},
        {Version(2, 10, 0, 22000, ""), "Windows 11 (NT.10.0.22000) "},
        {Version(2, 10, 0, 26100, ""), "Windows 11 (NT.10.0.26100) "},
        // NT versions of no release keep the blank before the numbers.
        {Version(2, 6, 4, 9841, ""), " (NT.6.4.9841) "},
        {Version(2, 10, 1, 22000, ""), " (NT.10.1.22000) "},
        {Version(2, 11, 0, 30000, ""), " (NT.11.0.30000) "},
        {Version(1, 10, 0, 22000, ""), " (9x.10.0.22000) "},
        {Version(1, 4, 0, 0x040003B6, ""), "Windows 95 (9x.4.0.67109814) "},
        {Version(1, 4, 10, 0x040A08AE, " A "), "Windows 98 (9x.4.10.67766446)  A "},
        {Version(1, 4, 90, 0x045A0BB8, " "), "Windows Me (9x.4.90.73010104)  "},
        {Version(1, 4, 20, 1, ""), " (9x.4.20.1) "},
        {Version(0, 3, 10, 0, "Win32s"), "3.10.0) Win32s"},
        {Version(2, 10, 0, 4294967295u, ""), "Windows 11 (NT.10.0.4294967295) "},
        {Version(2, 5, 1, 2600, std::string("Service Pack 1\0junk", 19)), "Windows XP (NT.5.1.2600) Service Pack 1"},
        {Version(LinuxPlatform, 6, 1, 0, "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)",
                 "Debian GNU/Linux 12 (bookworm)"),
         "Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"},
        {Version(2, 5, 1, 2600, "", "Debian GNU/Linux 12 (bookworm)"), "Windows XP (NT.5.1.2600) "},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(DescribeOsVersion(c.version), c.text);
}

// The order comes from FeatureList, not from the order in which features were added: the second
// row adds SSE3 first and still reads MMX first. Features outside the printed family, such as
// FeatX64 or FeatFPU, leave no word behind, and no trailing blank either.
TEST(FeatureListTest, VendorNameThenTheSseFamilyInAFixedOrder) {
    struct Case {
        std::uint8_t vendor;
        std::initializer_list<ProcessorFeature> features;
        const char* text;
    } const cases[] = {
        // clang-format off
        {4, {FeatMMX, FeatSSE, FeatSSE2, FeatSSE3}, "Intel MMX SSE SSE2 SSE3"},
        {4, {FeatSSE3, FeatSSE2, FeatSSE, FeatMMX, FeatX64, Feat3DNow}, "Intel MMX SSE SSE2 SSE3"},
        {1, {FeatSSE3}, "AMD SSE3"},
        {2, {FeatMMX, FeatSSE2}, "Centaur (VIA) MMX SSE2"},
        {9, {FeatFPU, FeatCMOV, FeatMONITOR}, "National Semiconductor"},
        {0, {}, "Unknown"},
        {0, {FeatFPU}, "Unknown"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // A new record for each row, since added features accumulate in it.
        TProcessorFacts facts;
        facts.VendorIndex = c.vendor;
        for (const ProcessorFeature feature : c.features) AddFeature(facts, feature);
        EXPECT_EQ(FeatureList(facts), c.text);
    }
}

TEST(BuildTextsTest, ToolAndSettings) {
    EXPECT_EQ(BuildSettings(), "R- Q- O+");
    char expected[32];
    // The compiler's own macros give the expected numbers, so the test follows whichever GCC
    // builds it.
    std::snprintf(expected, sizeof expected, "GCC %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
    // The two programs name their ABI apart; the x86-64 one adds nothing.
    const std::string mark = sizeof(void*) == 4 ? " i386" : "";
    EXPECT_EQ(BuildToolName(), expected + mark);
    // The separator belongs to the mark: "_" gives "_i386" on the 32-bit build, and on the other
    // one nothing at all, not a lone "_".
    EXPECT_EQ(AbiMarkAfter("_"), sizeof(void*) == 4 ? "_i386" : "");
}

TEST(ProgramVersionTest, TheBuildWritesTheFileVersionIntoTheProgram) {
    EXPECT_EQ(ProgramVersion(), OSTRAVINE_VERSION_TEXT);
    // Reads the numbers back from the executable on disk, so the check covers what the build put
    // into the file and not only the constants compiled into this test.
    const FileVersionNumbers version = ReadFileVersion(ProgramFilePath());
    EXPECT_EQ(version.Major, ProjectVersionMajor);
    EXPECT_EQ(version.Minor, ProjectVersionMinor);
    EXPECT_EQ(version.Release, ProjectVersionPatch);
    EXPECT_EQ(version.Build, ProjectVersionBuild);
}

TEST(ProgramVersionTest, AFileWithoutVersionGivesZeros) {
    // The process number keeps two test runs at the same time from sharing, and removing, one
    // file.
    const std::string path = ::testing::TempDir() + "no_version." + std::to_string(::getpid()) + ".txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadFileVersion opens it.
    std::ofstream(path) << "plain text\n";
    // Three ways to have no version: a readable file without one, a path that does not exist, and
    // an empty path. All must give zeros.
    for (const std::string& file : {path, std::string("/nonexistent/program"), std::string("")}) {
        const FileVersionNumbers version = ReadFileVersion(file);
        EXPECT_EQ(version.Major + version.Minor + version.Release + version.Build, 0u) << file;
    }
    std::remove(path.c_str());
}

// A specific target stands alone, whatever the vendor and model. A generic one is followed by
// vendor, family and model: vendor 4, family 6, model 15 with TargetBlendedSSE2 gives
// "Blended_SSE2_Intel_F6_M15". The rows with 0 and 255 hold the ends of the 8-bit range, which
// must be printed as numbers and not as characters.
TEST(ResultFileNameBaseTest, SpecificTargetsAloneGenericOnesWithVendorFamilyAndModel) {
    struct Case {
        std::uint8_t vendor, family, model;
        TProcessorTarget target;
        const char* base;
    } const cases[] = {
        // clang-format off
        {4, 15, 2, TargetNorthwood, "Northwood"},
        {4, 6, 13, TargetDothan, "Dothan"},
        {1, 15, 35, TargetAMD64X2, "AMD_64X2"},
        {4, 6, 15, TargetBlendedSSE2, "Blended_SSE2_Intel_F6_M15"},
        {2, 6, 9, TargetBlendedIA32, "Blended_IA32_Centaur (VIA)_F6_M9"},
        {0, 0, 0, TargetRTLReplacement, "RTLReplacement_Unknown_F0_M0"},
        {1, 25, 1, TargetBlendedSSE2, "Blended_SSE2_AMD_F25_M1"},
        {1, 255, 255, TargetBlendedSSE, "Blended_SSE_AMD_F255_M255"},
        // clang-format on
    };
    for (const Case& c : cases) {
        TProcessorFacts facts;
        facts.VendorIndex = c.vendor;
        facts.Family = c.family;
        facts.Model = c.model;
        EXPECT_EQ(ResultFileNameBase(facts, c.target), c.base);
    }
}

}  // namespace
}  // namespace ostravine
