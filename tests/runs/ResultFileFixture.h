// A folder with a result file's name in it, for the tests of appending runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "platform/AtomicFile.h"

namespace ostravine {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Provides a temporary folder, a path for a result file in it and sample content for tests that
// append runs. SetUp does not create the file, so a test starts without one unless it calls
// WriteContent. Content and Names then show the bytes and the files left behind.
class ResultFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::MakeTemporaryFolder("result-file");
        // Replaces the mode with 0705: the group has no access.
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        path_ = (folder_ / "Quillomer_1.2.0_Validation_Blended_SSE2_AMD_F25_M1.txt").string();
    }
    void TearDown() override { test::RemoveTemporaryFolder(folder_); }
    std::string Content() const {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path_, bytes));
        return bytes;
    }
    // Binary mode keeps CR LF as written; existing content is replaced.
    void WriteContent(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
    Lines Names() const {
        Lines names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
    std::string path_;
};

const std::string Block = "H1\r\nH2\r\nA\tExtended\t0\tPassed\r\nB\tDouble\t8\tFailed\r\n\r\n";
// Block split at its line ends, including the closing empty line; change them together.
const Lines BlockLines{"H1", "H2", "A\tExtended\t0\tPassed", "B\tDouble\t8\tFailed", ""};
const Lines Report{"A\tExtended\t0\tPassed", "B\tDouble\t8\tFailed"};

}  // namespace ostravine
