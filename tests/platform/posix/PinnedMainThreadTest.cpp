// The main thread pinning itself, as a headless batch run does between
// candidates: the process keeps the processors it was started on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestSystem.h"
#include "platform/Threads.h"

namespace ostravine {
namespace {

std::uint32_t CurrentCpu() { return test::CurrentProcessor(); }

// In a child, whose main thread is the one that forked, started on two
// processors as under taskset -c: the count, the threads started on each
// processor and every repinning still see both, though the main thread
// itself runs on one of them at a time.
TEST(PinnedMainThreadTest, TheProcessKeepsTheProcessorsItHadBeforeTheMainThreadPinnedItself) {
    const std::vector<std::uint32_t> allowed = test::ProcessProcessors();
    if (allowed.size() < 2) GTEST_SKIP() << "one processor only: pinning to one cannot narrow the count";
    const std::vector<std::uint32_t> two = {allowed[0], allowed[1]};
    const std::string outcome = RunInChild([&] {
        if (!test::SetProcessProcessors(two)) return std::string("child: cannot narrow the process");
        std::string said = "count " + std::to_string(ProcessorCount());
        for (int pinning = 0; pinning < 3; ++pinning) {
            const int pinned = PinCallingThreadToCurrentProcessor();
            const bool one = test::CallingThreadProcessors() == std::vector<std::uint32_t>{std::uint32_t(pinned)};
            const bool ofTheTwo = pinned == int(two[0]) || pinned == int(two[1]);
            said += std::string("; pinned") + (one ? "" : " to more than one") + (ofTheTwo ? "" : " elsewhere") +
                    ", count " + std::to_string(ProcessorCount()) + ", threads on " +
                    std::to_string(RunPinnedOnEachProcessor(2, CurrentCpu, std::chrono::milliseconds(1000)).size());
        }
        return said;
    });
    EXPECT_EQ(outcome,
              "count 2; pinned, count 2, threads on 2; pinned, count 2, threads on 2; pinned, count 2, threads on 2");
}

}  // namespace
}  // namespace ostravine
