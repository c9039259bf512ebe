// Processor count and pinned worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "TestSystem.h"
#include "platform/Errors.h"
#include "platform/Threads.h"

namespace ostravine {
namespace {

std::vector<std::uint32_t> AllowedCpus() { return test::ProcessProcessors(); }

std::uint32_t CurrentCpu() { return test::CurrentProcessor(); }

TEST(ThreadsTest, ProcessorCountIsTheProcessesAffinitySetNotTheMachineNorTheThreads) {
    const std::vector<std::uint32_t> allowed = AllowedCpus();
    EXPECT_EQ(ProcessorCount(), allowed.size());
    // A thread that pinned itself still counts the process's processors;
    // the header of a run made on the pinned run thread depends on it.
    std::uint32_t pinnedSees = 0;
    int pinnedTo = -1;
    int ranOn = -1;
    std::thread([&] {
        // Pinned by hand elsewhere first: the call lets it move, then pins it.
        ASSERT_TRUE(test::PinCallingThread(allowed.front()));
        pinnedTo = PinCallingThreadToCurrentProcessor();
        ranOn = static_cast<int>(test::CurrentProcessor());
        EXPECT_EQ(test::CallingThreadProcessors(), std::vector<std::uint32_t>{static_cast<std::uint32_t>(pinnedTo)});
        pinnedSees = ProcessorCount();
    }).join();
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), static_cast<std::uint32_t>(pinnedTo)), allowed.end());
    EXPECT_EQ(ranOn, pinnedTo);
    EXPECT_EQ(pinnedSees, allowed.size());
    // Narrowing the process (its main thread) narrows the count.
    ASSERT_TRUE(test::SetProcessProcessors({allowed.front()}));
    const std::uint32_t narrowed = ProcessorCount();
    ASSERT_TRUE(test::SetProcessProcessors(allowed));
    EXPECT_EQ(narrowed, 1u);
}

TEST(ThreadsTest, EachThreadRunsOnItsOwnProcessorOfTheSet) {
    const std::vector<std::uint32_t> allowed = AllowedCpus();
    const auto cpus = static_cast<std::uint32_t>(allowed.size());
    EXPECT_EQ(RunPinnedOnEachProcessor(cpus, CurrentCpu, std::chrono::milliseconds(1000)), allowed);
    EXPECT_EQ(RunPinnedOnEachProcessor(1, CurrentCpu, std::chrono::milliseconds(1000)),
              std::vector<std::uint32_t>{allowed.front()});
    EXPECT_TRUE(RunPinnedOnEachProcessor(0, CurrentCpu, std::chrono::milliseconds(1000)).empty());
}

TEST(ThreadsTest, MoreThreadsThanProcessorsIsAnOsError) {
    try {
        RunPinnedOnEachProcessor(ProcessorCount() + 1, CurrentCpu, std::chrono::milliseconds(1000));
        FAIL() << "no error";
    } catch (const OsError& error) {
        EXPECT_EQ(error.Code(), test::InvalidArgumentErrorCode());
    }
}

std::atomic<bool> releaseStraggler{false};
std::atomic<bool> stragglerDone{false};

std::uint32_t Straggler() {
    while (!releaseStraggler) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stragglerDone = true;
    return 0xABCD;
}

TEST(ThreadsTest, AThreadThatMissesTheDeadlineIsAnOsErrorAndMayStillFinish) {
    releaseStraggler = false;
    stragglerDone = false;
    try {
        RunPinnedOnEachProcessor(1, Straggler, std::chrono::milliseconds(20));
        FAIL() << "no error";
    } catch (const OsError& error) {
        EXPECT_EQ(error.Code(), test::TimedOutErrorCode());
    }
    EXPECT_FALSE(stragglerDone) << "the wait returned before the thread ended";
    // The caller's frame is gone; the thread still writes its slot, which
    // it shares ownership of.
    releaseStraggler = true;
    while (!stragglerDone) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(RunPinnedOnEachProcessor(1, CurrentCpu, std::chrono::milliseconds(1000)).size(), 1u);
}

}  // namespace
}  // namespace ostravine
