// Raising the calling thread to the highest priority of its class.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "platform/ThreadPriority.h"

namespace ostravine {
namespace {

// Linux keeps a nice value for each thread, and PRIO_PROCESS with a thread id addresses that
// thread alone. A process id would address the main thread instead.
int OwnNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

bool SetOwnNice(int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0; }

// Two steps above the nice value the test program started with (its main
// thread is never changed here), bounded by the most favourable value.
int ExpectedHighest() { return std::max(::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())) - 2, -20); }

// Filled in by the new thread and checked after it has ended, so that ASSERT and GTEST_SKIP act in
// the test's own function.
struct Observation {
    bool started = false;
    bool highestBefore = false;
    PriorityRaise first{};
    int niceAfterFirst = 0;
    PriorityRaise second{};
    int niceAfterSecond = 0;
    bool highestAfter = false;
};

// In a thread of its own, so the test's main thread keeps its priority.
Observation RaiseTwiceInNewThread(int startNice) {
    Observation seen;
    std::thread([&] {
        seen.started = SetOwnNice(startNice);
        seen.highestBefore = ThreadPriorityIsHighest();
        seen.first = RaiseThreadPriorityToHighest();
        seen.niceAfterFirst = OwnNice();
        // The second call shows whether raising adds up: a thread started at 0 must stay at -2 and
        // not go on to -4.
        seen.second = RaiseThreadPriorityToHighest();
        seen.niceAfterSecond = OwnNice();
        seen.highestAfter = ThreadPriorityIsHighest();
    }).join();
    return seen;
}

TEST(ThreadPriority, RaisesTheCallingThreadTwoStepsOnceAndOnlyIt) {
    const int mainNice = OwnNice();
    const Observation seen = RaiseTwiceInNewThread(mainNice);
    ASSERT_TRUE(seen.started);
    // Lowering a nice value needs privilege or a suitable RLIMIT_NICE, so an ordinary account may
    // be refused here.
    if (seen.first == PriorityRaise::NotPermitted) GTEST_SKIP() << "this account may not raise a priority";
    EXPECT_FALSE(seen.highestBefore);
    EXPECT_EQ(seen.first, PriorityRaise::Raised);
    EXPECT_EQ(seen.niceAfterFirst, ExpectedHighest());
    EXPECT_EQ(seen.second, PriorityRaise::Raised);
    EXPECT_EQ(seen.niceAfterSecond, ExpectedHighest());
    EXPECT_TRUE(seen.highestAfter);
    EXPECT_EQ(OwnNice(), mainNice);
    EXPECT_FALSE(ThreadPriorityIsHighest());
}

TEST(ThreadPriority, NeverLowersAThreadThatIsAlreadyHigher) {
    // With the main thread at 0 the highest is -2, and this thread starts at -5. Setting it back
    // to -2 would lower its priority. Below a main value of -15 there is no room left for this
    // start.
    const int higher = ExpectedHighest() - 3;
    if (higher < -20) GTEST_SKIP() << "the test program already runs near the most favourable value";
    const Observation seen = RaiseTwiceInNewThread(higher);
    if (!seen.started) GTEST_SKIP() << "this account may not raise a priority";
    EXPECT_TRUE(seen.highestBefore);
    // The result is Raised although the nice value stays the same: it says that the thread is at
    // least that high, not that it changed.
    EXPECT_EQ(seen.first, PriorityRaise::Raised);
    EXPECT_EQ(seen.niceAfterFirst, higher);
    EXPECT_EQ(seen.niceAfterSecond, higher);
    EXPECT_TRUE(seen.highestAfter);
}

TEST(ThreadPriority, ARefusalForLackOfPrivilegeChangesNothing) {
    // Privilege and limit are given up for the whole process, so this happens in a child and later
    // tests keep theirs. A failed preparation returns its own text, which then shows in the
    // comparison below.
    const std::string outcome = RunInChild([] {
        if (!DropPrivilege()) return std::string("child: cannot drop privilege");
        // Linux takes 20 minus this limit as the lowest nice value allowed, so 0 permits no raise
        // at all.
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NICE, &none) != 0) return std::string("child: no nice limit");
        const int before = OwnNice();
        const PriorityRaise raise = RaiseThreadPriorityToHighest();
        return std::string(raise == PriorityRaise::NotPermitted ? "not permitted" : "raised") +
               (OwnNice() == before ? ", unchanged" : ", changed") +
               (ThreadPriorityIsHighest() ? ", highest" : ", not highest");
    });
    EXPECT_EQ(outcome, "not permitted, unchanged, not highest");
}

}  // namespace
}  // namespace ostravine
