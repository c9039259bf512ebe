// Interrupts caught for a batch run: the first only asks the run to stop,
// the second ends the program, but never inside a write that must land whole.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "platform/Interrupts.h"

namespace ostravine {
namespace {

// Each case in a child of its own: the handlers and the first interrupt
// are the process's for good.
TEST(InterruptsDeathTest, TheFirstInterruptAsksAndTheSecondEndsByThatSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                CatchInterrupts();
                if (InterruptRequested() || !InterruptName().empty()) std::_Exit(2);
                ::raise(signal);
                if (!InterruptRequested()) std::_Exit(3);
                std::fprintf(stderr, "asked by %s\n", InterruptName().c_str());
                ::raise(signal);
                std::_Exit(4);  // the second did not end it
            },
            ::testing::KilledBySignal(signal), "asked by SIG");
    }
}

TEST(InterruptsDeathTest, EndingAsInterruptedEndsByTheFirstSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CatchInterrupts();
            ::raise(SIGHUP);
            EndAsInterrupted();
        },
        ::testing::KilledBySignal(SIGHUP), "");
}

// The second interrupt, sent to this thread or taken by another, waits
// until the deferral goes; the program then ends by it, and what was
// written inside is all there.
TEST(InterruptsDeathTest, ASecondInterruptInsideADeferralEndsTheProgramWhenItGoes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool otherThread : {false, true}) {
        EXPECT_EXIT(
            {
                CatchInterrupts();
                ::raise(SIGTERM);
                // Started before the deferral, so that it blocks nothing,
                // as the window's own thread would not.
                std::atomic<int> step{0};
                std::thread other([&step] {
                    while (step.load() == 0) ::usleep(1000);
                    ::raise(SIGTERM);
                    step.store(2);
                });
                other.detach();
                {
                    const InterruptsDeferred whole;
                    if (otherThread) {
                        step.store(1);
                        while (step.load() != 2) ::usleep(1000);
                    } else {
                        ::raise(SIGTERM);
                    }
                    ::usleep(20000);
                    std::fprintf(stderr, "whole");
                    std::fflush(stderr);
                }
                std::_Exit(5);  // it outlived the deferral
            },
            ::testing::KilledBySignal(SIGTERM), "whole");
    }
}

// Without CatchInterrupts a signal inside a deferral still waits for it:
// its default action cannot cut the write short.
TEST(InterruptsDeathTest, WithoutCatchingTheDefaultActionWaitsForTheDeferral) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                const InterruptsDeferred whole;
                ::raise(SIGINT);
                std::fprintf(stderr, "whole");
                std::fflush(stderr);
            }
            std::_Exit(6);
        },
        ::testing::KilledBySignal(SIGINT), "whole");
}

}  // namespace
}  // namespace ostravine
