// The fault guard over POSIX signals: the handler throws HardwareFault.
//
// Throwing from the handler (rather than siglongjmp) runs the destructors of
// every frame between the fault and the catch, so a fault leaks nothing. It
// needs unwind tables at every instruction that can trap: the kernels carry
// CFI and our C++ is built with -fnon-call-exceptions.
#include "platform/FaultGuard.h"

#include <csignal>
#include <mutex>
#include <pthread.h>

namespace ostravine {

namespace {

constexpr int GuardedSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};

thread_local int guardDepth = 0;

void FaultHandler(int signal, siginfo_t* info, void*) {
    // Only a fault of this thread's own instruction can be thrown from where
    // it stands; a signal sent by kill or raise (si_code <= 0) arrives at an
    // arbitrary point.
    const bool sent = info->si_code <= 0;
    if (guardDepth == 0 || sent) {
        // Not ours: the signal takes its default effect, a fault when its
        // instruction runs again, a sent signal when it is raised again.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        if (sent) {
            sigset_t pending;
            sigemptyset(&pending);
            sigaddset(&pending, signal);
            pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
            raise(signal);
        }
        return;
    }
    // The kernel blocked the signal for the handler and only sigreturn would
    // unblock it; we leave by throwing, so unblock it now or the next fault
    // of the same kind would kill the process.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    throw HardwareFault(signal, info->si_code, info->si_addr);
}

void InstallHandlers() {
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : GuardedSignals) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

FaultGuard::FaultGuard() : savedMxcsr_(MxcsrAvailable() ? GetMXCSR() : 0) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
    ++guardDepth;
}

FaultGuard::~FaultGuard() { --guardDepth; }

void FaultGuard::RestoreProcessorState() const {
    // The handler ran with a fresh processor state and we never returned to
    // the saved one, so the x87 and MXCSR settings must be put back by hand.
    ReinitialiseFpu();
    if (MxcsrAvailable()) SetMXCSR(savedMxcsr_);
}

}  // namespace ostravine
