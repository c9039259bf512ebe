// A run's block when the result file's lock is never free.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "ResultFileFixture.h"
#include "TestSystem.h"
#include "runs/ResultFile.h"

namespace ostravine {
namespace {

// The side file's name would be too long for the folder: the block goes
// to standard output, and the message says where it went and why.
TEST_F(ResultFileTest, ABlockNoSideFileCanTakeGoesToStandardOutput) {
    path_ = (folder_ / std::string(NAME_MAX - 4, 'r')).string();
    WriteContent("earlier\r\n");
    std::string message = "no error";
    LockWait wait;
    wait.GiveUpAfterSeconds = 0.2;
    testing::internal::CaptureStdout();
    {
        const std::unique_ptr<test::HeldFileLock> held = test::HoldFileLock(path_);
        ASSERT_TRUE(held);
        try {
            AppendRunToResultFile(path_, "H1", "H2", Report, wait);
        } catch (const LockNotTaken& error) {
            message = error.what();
        }
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string side = path_ + ".unappended-" + std::to_string(::getpid());
    EXPECT_EQ(message, "Cannot write \"" + path_ + "\": its lock was held by " + test::HolderOfLocksHeldHere() +
                           " for 0.2 s; Cannot write \"" + side + "\": " + std::strerror(ENAMETOOLONG) +
                           "; the block is on standard output");
    EXPECT_EQ(printed, Block);
    EXPECT_EQ(Content(), "earlier\r\n");
    EXPECT_EQ(Names().size(), 1u);
}

}  // namespace
}  // namespace ostravine
