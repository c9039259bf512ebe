// Raising the calling thread's priority: Windows lets a program do that.
#include <gtest/gtest.h>

#include <thread>
#include <windows.h>

#include "platform/ThreadPriority.h"

namespace ostravine {
namespace {

// Takes a single thread from normal to highest to time-critical priority and compares what the
// raise reports with what Windows holds.
TEST(ThreadPriorityTest, RaisesToHighestAndNeverLowers) {
    // A thread of its own keeps the changed priority away from the test runner's thread.
    std::thread([] {
        ASSERT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_FALSE(ThreadPriorityIsHighest());
        EXPECT_EQ(RaiseThreadPriorityToHighest(), PriorityRaise::Raised);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
        EXPECT_TRUE(ThreadPriorityIsHighest());
        ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL));
        // Time-critical lies above highest: the raise still reports success and must not lower it.
        EXPECT_EQ(RaiseThreadPriorityToHighest(), PriorityRaise::Raised);
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
    }).join();
}

}  // namespace
}  // namespace ostravine
