// The private folder, made where TMPDIR says, and a TMPDIR that names no folder said as such.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "platform/Errors.h"
#include "platform/PrivateFolder.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

// Where the folder was made and its mode, or the message; in a child, so
// that TMPDIR stays the test's own.
std::string MadeWith(const std::string& tmpdir) {
    return RunInChild([&] {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        try {
            const PrivateFolder folder;
            struct stat info {};
            if (::stat(folder.Path().c_str(), &info) != 0) return std::string("not made");
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", info.st_mode & 07777);
            return fs::path(folder.Path()).parent_path().string() + " " + mode;
        } catch (const MessageError& error) {
            return std::string(error.what());
        }
    });
}

TEST(PrivateFolder, IsMadeInTmpdirAndATmpdirThatNamesNoFolderIsSaidAsSuch) {
    const fs::path root = test::MakeTemporaryFolder("private-folder");
    std::ofstream((root / "file").string()) << "x";
    const struct {
        std::string Tmpdir, Outcome;
    } cases[] = {
        {root.string(), root.string() + " 700"},
        {root.string() + "/", root.string() + " 700"},
        {(root / "missing").string(), "TMPDIR names \"" + (root / "missing").string() +
                                          "\", where no private folder can be made: " + std::strerror(ENOENT)},
        {(root / "file").string(), "TMPDIR names \"" + (root / "file").string() +
                                       "\", where no private folder can be made: " + std::strerror(ENOTDIR)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MadeWith(c.Tmpdir), c.Outcome) << c.Tmpdir;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "the folders went again";
    test::RemoveTemporaryFolder(root);
}

}  // namespace
}  // namespace ostravine
