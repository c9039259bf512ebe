// The run-time folder made and named where a start has none.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "platform/RuntimeDirectory.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Each test gets a temp folder of its own as TMPDIR and no XDG_RUNTIME_DIR.
class RuntimeDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = fs::temp_directory_path() / ("runtime-dir-test-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        setenv("TMPDIR", (temp_.string() + "/").c_str(), 1);  // a final slash as users write it
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        Restore("TMPDIR", savedTmp_);
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
        fs::remove_all(temp_);
    }

    fs::path temp_;
    std::optional<std::string> savedTmp_ = Variable("TMPDIR");
    std::optional<std::string> savedRuntime_ = Variable("XDG_RUNTIME_DIR");
};

TEST_F(RuntimeDirectoryTest, AMissingFolderIsMadePrivateAndNamed) {
    const std::string folder = ProvideRuntimeDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), temp_);
    EXPECT_EQ(fs::path(folder).filename().string().rfind("runtime-", 0), 0u) << folder;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), folder);
    // A second start finds it and names it again.
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(ProvideRuntimeDirectory(), folder);
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), folder);
}

TEST_F(RuntimeDirectoryTest, ANameSetAlreadyIsKeptAndNothingIsMade) {
    const fs::path given = temp_ / "given";
    fs::create_directory(given);
    setenv("XDG_RUNTIME_DIR", given.c_str(), 1);
    EXPECT_EQ(ProvideRuntimeDirectory(), given.string());
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), given.string());
    EXPECT_EQ(std::distance(fs::directory_iterator(temp_), fs::directory_iterator()), 1);
}

// A name of no folder, run-time or temporary, is dropped, so that the
// window library never makes one where it names (the root included): the
// private folder is made in the temporary folder, or in /tmp.
TEST_F(RuntimeDirectoryTest, NamesOfMissingFoldersAreDroppedAndNothingIsMadeThere) {
    const fs::path missing = temp_ / "missing" / "runtime";
    setenv("XDG_RUNTIME_DIR", missing.c_str(), 1);
    const fs::path made = ProvideRuntimeDirectory();
    EXPECT_EQ(made.parent_path(), temp_);
    EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), made.string());
    EXPECT_FALSE(fs::exists(temp_ / "missing"));

    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", missing.c_str(), 1);
    const fs::path inTmp = ProvideRuntimeDirectory();
    EXPECT_EQ(Variable("TMPDIR"), std::nullopt);
    // Empty when what stands in /tmp under that name is not this user's.
    EXPECT_TRUE(inTmp.empty() || inTmp.parent_path() == "/tmp") << inTmp;
    EXPECT_FALSE(fs::exists(temp_ / "missing"));
}

// What stands at the name was not made by this user as a private folder:
// it stays as it is and the variable stays unset.
TEST_F(RuntimeDirectoryTest, AnythingButAPrivateFolderOfTheUserIsLeftAlone) {
    // Learn the name from a first call, then put each case in its place.
    const fs::path name = ProvideRuntimeDirectory();
    ASSERT_FALSE(name.empty());
    const fs::path elsewhere = temp_ / "elsewhere";
    const struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        // clang-format off
        {"a folder others may read", [&] { fs::create_directory(name); fs::permissions(name, fs::perms(0755)); }},
        {"a regular file", [&] { std::ofstream(name) << "x"; }},
        {"a link to a private folder", [&] {
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms(0700));
             fs::create_directory_symlink(elsewhere, name);
         }},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(name);
        fs::remove_all(elsewhere);
        c.make();
        const fs::file_status before = fs::symlink_status(name);
        unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(ProvideRuntimeDirectory(), "");
        EXPECT_EQ(Variable("XDG_RUNTIME_DIR"), std::nullopt);
        EXPECT_EQ(fs::symlink_status(name).type(), before.type());
        EXPECT_EQ(fs::symlink_status(name).permissions(), before.permissions());
    }
}

}  // namespace
}  // namespace ostravine
