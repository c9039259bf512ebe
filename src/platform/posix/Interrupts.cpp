// Interrupts as POSIX signals.
#include "platform/Interrupts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace ostravine {

namespace {

constexpr int Interrupts[] = {SIGTERM, SIGINT, SIGHUP};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler may touch only lock-free atomics");

std::atomic<bool> Requested{false};
std::atomic<int> First{0};   // the signal of the first interrupt
std::atomic<int> Ending{0};  // a second interrupt came: the signal to end with
std::atomic<int> Deferring{0};

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : Interrupts) sigaddset(&set, signal);
    return set;
}

// Async-signal-safe: the signal's default action, at once.
[[noreturn]] void EndBy(int signal) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // a signal whose default is to be ignored
}

void OnInterrupt(int signal) {
    const int saved = errno;
    int none = 0;
    if (First.compare_exchange_strong(none, signal)) {
        Requested.store(true);
    } else {
        // Seen by a deferral made after this store; one made before is
        // seen here and ends the program as it goes.
        Ending.store(signal);
        if (Deferring.load() == 0) EndBy(signal);
    }
    errno = saved;
}

}  // namespace

void CatchInterrupts() {
    struct sigaction caught {};
    caught.sa_handler = OnInterrupt;
    // On the alternate stack where one is set: a candidate's own stack may be small.
    caught.sa_flags = SA_RESTART | SA_ONSTACK;
    caught.sa_mask = InterruptSet();
    for (const int signal : Interrupts) ::sigaction(signal, &caught, nullptr);
}

const std::atomic<bool>& InterruptRequested() { return Requested; }

std::string InterruptName() {
    switch (First.load()) {
        case 0: return {};
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(First.load());
    }
}

void EndAsInterrupted() {
    std::fflush(nullptr);
    const int signal = First.load();
    EndBy(signal != 0 ? signal : SIGTERM);
}

InterruptsDeferred::InterruptsDeferred() {
    static_assert(sizeof(sigset_t) <= sizeof saved_ && alignof(sigset_t) <= 8);
    const sigset_t set = InterruptSet();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
    std::memcpy(saved_, &before, sizeof before);
    Deferring.fetch_add(1);
    // A second interrupt before this: nothing has been written yet.
    if (const int signal = Ending.load(); signal != 0) EndBy(signal);
}

InterruptsDeferred::~InterruptsDeferred() {
    if (Deferring.fetch_sub(1) == 1) {
        if (const int signal = Ending.load(); signal != 0) EndBy(signal);
    }
    // What waited arrives here, the write behind it.
    sigset_t before;
    std::memcpy(&before, saved_, sizeof before);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace ostravine
