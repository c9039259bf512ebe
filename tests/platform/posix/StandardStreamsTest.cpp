// Standard output and error that fail: a full device, a closed descriptor, a reader gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <unistd.h>

#include "ChildProcess.h"
#include "platform/StandardStreams.h"

namespace ostravine {
namespace {

// Reads what a descriptor's file holds from its start.
std::string ContentOf(int fd) {
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// In a child: standard output (or error) made to fail as `breakStream`
// says, standard error (or output) in a file; a line written to each, then
// the end's check. Gives whether it held, the file's text and, when asked,
// which descriptor a file opened afterwards got.
std::string RunWithBrokenStream(const std::function<void()>& breakStream, bool breakOutput) {
    std::fflush(stdout);
    std::fflush(stderr);
    return RunInChild([&] {
        const int kept = ::open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_RDWR, 0600);
        if (kept < 0) return std::string("child: no file");
        ::dup2(kept, breakOutput ? 2 : 1);
        breakStream();
        PrepareStandardStreams();
        const int later = ::open("/dev/null", O_RDONLY);
        WriteStandardOutput("out\n");
        WriteStandardError("err\n");
        const bool held = StandardStreamsHeld("program");
        return std::string(held ? "held" : "failed") + "|" + ContentOf(kept) + "|" +
               (later <= 2 ? "took a standard number" : "");
    });
}

TEST(StandardStreamsTest, AFailedWriteIsSaidOnStandardErrorAndTheEndIsAFailure) {
    const struct {
        const char* kind;
        std::function<void()> breakStream;
        int reason;
    } cases[] = {
        {"full device", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); }, ENOSPC},
        {"closed descriptor", [] { ::close(1); }, EBADF},
        {"reader gone",
         [] {
             int channel[2];
             if (::pipe(channel) != 0) return;
             ::dup2(channel[1], 1);
             ::close(channel[0]);
         },
         EPIPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunWithBrokenStream(c.breakStream, true),
                  std::string("failed|err\nprogram: Cannot write standard output: ") + std::strerror(c.reason) + "\n|")
            << c.kind;
    }
}

TEST(StandardStreamsTest, AFailedStandardErrorStillMakesTheEndAFailure) {
    for (const auto& breakError : std::initializer_list<std::function<void()>>{
             [] { ::dup2(::open("/dev/full", O_WRONLY), 2); }, [] { ::close(2); }}) {
        EXPECT_EQ(RunWithBrokenStream(breakError, false), "failed|out\n|");
    }
    EXPECT_EQ(RunWithBrokenStream([] {}, false), "held|out\n|") << "nothing broken, nothing said";
}

}  // namespace
}  // namespace ostravine
