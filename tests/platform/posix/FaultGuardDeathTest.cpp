// Signals that are not a guarded thread's own fault keep their default effect.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

#include "TestKernels.h"
#include "platform/FaultGuard.h"

namespace ostravine {
namespace {

void NullWrite() {
    TComplexDouble z{};
    TestNullWrite_Double(TComplexDouble{1, 1}, TComplexDouble{1, 1}, z);
}

TEST(FaultGuardDeathTest, ASignalSentToAGuardedThreadKeepsItsDefaultEffect) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only faults of the thread's own instructions become exceptions.
    EXPECT_EXIT(RunGuarded([] { raise(SIGSEGV); }), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(RunGuarded([] { kill(getpid(), SIGFPE); }), ::testing::KilledBySignal(SIGFPE), "");
}

TEST(FaultGuardDeathTest, AFaultOnAnotherThreadIsNotCaughtByThisThreadsGuard) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunGuarded([] { std::thread(NullWrite).join(); }), ::testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultGuardDeathTest, OutsideAGuardAFaultKeepsItsDefaultEffect) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Arm the handler once, then fault with no guard active.
    RunGuarded([] {});
    EXPECT_EXIT(NullWrite(), ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace ostravine
