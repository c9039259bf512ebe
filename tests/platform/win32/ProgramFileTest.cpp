// The program's own file and the version resource the build writes into it.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/ProgramFile.h"

namespace ostravine {
namespace {

// Reads the running program's own path and the version numbers from that file, then gives the same
// reader paths that have no version to offer.
TEST(ProgramFileTest, TheModuleFileAndItsVersionResource) {
    const std::string path = ProgramFilePath();
    EXPECT_EQ(ProgramFileName(), "platform_test.exe");
    EXPECT_EQ(path.substr(path.size() - ProgramFileName().size()), ProgramFileName());
    // For a missing file GetFileAttributesA returns a value with every bit set, so this fails for
    // a missing file as well as for a folder.
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const FileVersionNumbers version = ReadProgramFileVersion(RunningProgramFile());
    EXPECT_EQ(version.Major, 1u);
    EXPECT_EQ(version.Minor, 2u);
    EXPECT_EQ(version.Release, 0u);
    EXPECT_EQ(version.Build, 15u);
}

TEST(ProgramFileTest, AFileWithoutAVersionGivesZeros) {
    char system[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(sizeof system, system), 0u);
    // One path does not exist, the other exists but is a folder.
    for (const std::string& path : {std::string("C:\\no\\such\\file.exe"), std::string(system)}) {
        const FileVersionNumbers version = ReadProgramFileVersion(path);
        EXPECT_EQ(version.Major + version.Minor + version.Release + version.Build, 0u) << path;
    }
}

}  // namespace
}  // namespace ostravine
