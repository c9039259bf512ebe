// Permission bits of the folder and the file, as an ordinary user meets them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "ChildProcess.h"
#include "ResultFileFixture.h"
#include "platform/Errors.h"
#include "runs/ResultFile.h"

namespace ostravine {
namespace {

// Permission bits do not bind root, so the runs are made as an ordinary user.
TEST_F(ResultFileTest, AReadOnlyFolderStillTakesTheBlockAndAReadOnlyFileRefusesIt) {
    WriteContent("earlier\r\n");
    fs::permissions(path_, fs::perms::all);
    fs::permissions(folder_,
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    const auto runAsUser = [&] {
        return RunInChild([&] {
            if (!DropPrivilege()) return std::string("child: cannot drop privilege");
            try {
                AppendRunToResultFile(path_, "H1", "H2", Report);
            } catch (const MessageError& error) {
                return std::string(error.what());
            }
            return std::string("no error");
        });
    };
    EXPECT_EQ(runAsUser(), "no error");
    EXPECT_EQ(Content(), "earlier\r\n" + Block);

    fs::permissions(path_, fs::perms::owner_read | fs::perms::others_read);
    EXPECT_EQ(runAsUser(), "Cannot write \"" + path_ + "\": " + std::strerror(EACCES));
    EXPECT_EQ(Content(), "earlier\r\n" + Block);
    EXPECT_EQ(Names(), Lines{fs::path(path_).filename().string()});
}

}  // namespace
}  // namespace ostravine
