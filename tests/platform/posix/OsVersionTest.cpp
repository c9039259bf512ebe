// The version record from uname and os-release.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/utsname.h>

#include "platform/OsVersion.h"

namespace ostravine {
namespace {

// The value may be in double quotes, single quotes or none; the quotes are dropped, backslash
// escapes are resolved and a trailing carriage return is removed. The key must start its line, so
// the commented and the X-prefixed entries do not count. A file without the key gives "Linux",
// while a key with an empty value gives an empty name.
TEST(OsVersionTest, PrettyNameOfAnOsReleaseFile) {
    struct Case {
        const char* file;
        const char* name;
    } const cases[] = {
        // clang-format off
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 39 (Workstation Edition)'\n", "Fedora Linux 39 (Workstation Edition)"},
        {"PRETTY_NAME=Alpine\n", "Alpine"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ now\"\n", "Say \"hi\" \\ now"},
        {"PRETTY_NAME=\"Windows-made\"\r\n", "Windows-made"},
        {"# PRETTY_NAME=\"commented\"\nNAME=Thing\n", "Linux"},
        {"XPRETTY_NAME=\"not it\"\n", "Linux"},
        {"PRETTY_NAME=\"\"\n", ""},
        {"", "Linux"},
        // clang-format on
    };
    for (const Case& c : cases) {
        std::istringstream file(c.file);
        EXPECT_EQ(OsReleasePrettyName(file), c.name) << c.file;
    }
}

// Parsing stops at the first text that does not fit the dotted numbers, so "6.8.0-rc3+" gives 6,
// 8, 0, and fields that are absent become 0, as in "5.10".
TEST(OsVersionTest, NumbersOfAKernelRelease) {
    struct Case {
        const char* release;
        std::uint32_t major, minor, patch;
    } const cases[] = {
        // clang-format off
        {"6.1.0-18-amd64", 6, 1, 0},
        {"6.18.44-fc-v4990", 6, 18, 44},
        {"5.10", 5, 10, 0},
        {"4.19.0", 4, 19, 0},
        {"3", 3, 0, 0},
        {"6.8.0-rc3+", 6, 8, 0},
        {"unknown", 0, 0, 0},
        {"6.4294967296.2", 6, 0, 2},  // too large for its field: 0, and the rest still read
        {"-6.1.0", 0, 0, 0},
        {"", 0, 0, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        OsVersionRecord record;
        // Starting from 99 shows that the parser writes all three fields itself: for "3", the
        // minor and build numbers must be overwritten with 0.
        record.MajorVersion = record.MinorVersion = record.BuildNumber = 99;
        ParseKernelRelease(c.release, record);
        EXPECT_EQ(record.MajorVersion, c.major) << c.release;
        EXPECT_EQ(record.MinorVersion, c.minor) << c.release;
        EXPECT_EQ(record.BuildNumber, c.patch) << c.release;
    }
}

TEST(OsVersionTest, TheRunningSystem) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    OsVersionRecord expected;
    // The expected numbers come from the same parser, so this test checks that the query feeds it
    // the running kernel's release.
    ParseKernelRelease(system.release, expected);
    const OsVersionRecord record = QueryOsVersion();
    EXPECT_EQ(record.PlatformId, LinuxPlatform);
    EXPECT_EQ(record.MajorVersion, expected.MajorVersion);
    EXPECT_EQ(record.MinorVersion, expected.MinorVersion);
    EXPECT_EQ(record.BuildNumber, expected.BuildNumber);
    EXPECT_EQ(record.ServicePack, system.version);
    // The name differs between distributions, so only its presence can be checked.
    EXPECT_FALSE(record.SystemName.empty());
}

}  // namespace
}  // namespace ostravine
