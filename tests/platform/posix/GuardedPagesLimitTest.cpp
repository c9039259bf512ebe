// Guarded pages under a file-size limit: their sharing makes no file that the limit could stop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "platform/Errors.h"
#include "platform/GuardedPages.h"

namespace ostravine {
namespace {

// A limit far below the pages asked for, and SIGXFSZ at its default: a
// file given their size would end the child.
TEST(GuardedPagesUnderALimit, AFileSizeLimitBelowTheirSizeStopsNeither) {
    const std::string outcome = RunInChild([] {
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("child: no file size limit");
        try {
            const GuardedPages readOnly(4 << 20, GuardedPages::Access::ReadOnly);
            const GuardedPages readWrite(4 << 20, GuardedPages::Access::ReadWrite);
            std::memset(readOnly.Writable(), 0x5A, readOnly.Size());
            readWrite.Guarded()[readWrite.Size() - 1] = 1;
            return std::string(readOnly.Guarded()[readOnly.Size() - 1] == 0x5A ? "shared" : "not shared");
        } catch (const MessageError& error) {
            return std::string(error.what());
        }
    });
    EXPECT_EQ(outcome, "shared");
}

}  // namespace
}  // namespace ostravine
