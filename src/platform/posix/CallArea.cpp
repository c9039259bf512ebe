// The call area of a thread: its candidate stack, alternate signal stack and watchdog timer.
#include "platform/CallArea.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <link.h>
#include <memory>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Errors.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"
#include "platform/GuardedPages.h"

extern "C" {
__thread ostravine::CallArea* OstravineCallArea __attribute__((tls_model("initial-exec"))) = nullptr;
}

// The trampoline's landing, in the kernels' assembly: linked whenever the
// trampoline is, which is the only way into a call that can land.
extern "C" void OstravineLanding() __attribute__((weak));

namespace ostravine {

namespace {

// Far more than any candidate of a few instructions needs; a runaway push
// loop meets the guard page below it.
constexpr std::size_t CandidateStackBytes = 16 * 1024;
// The handler's own stack when a candidate's stack pointer is unusable.
constexpr std::size_t SignalStackBytes = 64 * 1024;

#if !defined(PR_SET_SYSCALL_USER_DISPATCH)
#define PR_SET_SYSCALL_USER_DISPATCH 59
#define PR_SYS_DISPATCH_OFF 0
#define PR_SYS_DISPATCH_ON 1
#endif

// The code from which the C library makes its system calls: its own on
// x86-64, the vDSO's entry on i386. The gate lets every call made there
// through (a signal handler's, sigreturn's) and stops those made anywhere
// else while it is shut.
struct CodeRange {
    std::uintptr_t start = 0, bytes = 0;
};
CodeRange SystemCallCode() {
#if defined(__x86_64__)
    const auto inside = reinterpret_cast<std::uintptr_t>(&::syscall);
#else
    const auto inside = static_cast<std::uintptr_t>(::getauxval(AT_SYSINFO));
#endif
    struct Search {
        std::uintptr_t inside;
        CodeRange found;
    } search{inside, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (s.inside - start < segment.p_memsz) {
                    s.found = {start, segment.p_memsz};
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

// Arms the gate, which the trampoline shuts for a call (the area's SyscallGate
// byte): false where the system has no such gate (before Linux 5.11).
bool ArmGate(CallArea& area) {
    static const CodeRange allowed = SystemCallCode();
    return ::prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_ON, allowed.start, allowed.bytes, &area.SyscallGate) ==
           0;
}

class AreaOwner {
public:
    AreaOwner()
        : area_(std::make_unique<CallArea>()),  // value-initialised: all zero
          stack_(CandidateStackBytes, GuardedPages::Access::ReadWrite),
          signalStack_(SignalStackBytes, GuardedPages::Access::ReadWrite) {
        CallArea& area = *area_;
        area.HasMxcsr = MxcsrAvailable() ? 1 : 0;
        area.LandingAddress = reinterpret_cast<std::uintptr_t>(&OstravineLanding);
        FillRegisterPatterns(area);
        // The guard page after the stack right above the return address.
        area.StackTop = reinterpret_cast<std::uintptr_t>(stack_.Guarded() + stack_.Size());
        stack_t alternate{};
        alternate.ss_sp = signalStack_.Guarded();
        alternate.ss_size = signalStack_.Size();
        if (::sigaltstack(&alternate, &previous_) != 0) RaiseLastOsError();
        EnsureFaultHandlers();
        area.GateWorks = ArmGate(area);
        OstravineCallArea = &area;
    }
    ~AreaOwner() {
        OstravineCallArea = nullptr;
        // The system reads the gate at every system call of the thread.
        if (area_->GateWorks) ::prctl(PR_SET_SYSCALL_USER_DISPATCH, PR_SYS_DISPATCH_OFF, 0, 0, 0);
        if (area_->TimerMade) ::timer_delete(static_cast<timer_t>(area_->Timer));
        ::sigaltstack(&previous_, nullptr);
    }
    AreaOwner(const AreaOwner&) = delete;
    AreaOwner& operator=(const AreaOwner&) = delete;
    CallArea& Area() { return *area_; }

private:
    std::unique_ptr<CallArea> area_;
    GuardedPages stack_;
    GuardedPages signalStack_;
    stack_t previous_{};
};

void ArmTimer(CallArea& area, long milliseconds) {
    itimerspec spec{};
    spec.it_value.tv_sec = milliseconds / 1000;
    spec.it_value.tv_nsec = (milliseconds % 1000) * 1000000L;
    spec.it_interval = spec.it_value;
    if (::timer_settime(static_cast<timer_t>(area.Timer), 0, &spec, nullptr) != 0) RaiseLastOsError();
}

}  // namespace

CallArea& ThisThreadsCallArea() {
    if (OstravineCallArea != nullptr) return *OstravineCallArea;
    thread_local AreaOwner owner;
    return owner.Area();
}

CallWatch::CallWatch() : area_(ThisThreadsCallArea()) {
    if (area_.WatchDepth > 0) {
        ++area_.WatchDepth;
        return;
    }
    if (!area_.TimerMade) {
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WatchdogSignal();
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        timer_t timer;
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) RaiseLastOsError();
        area_.Timer = timer;
        area_.TimerMade = true;
    }
    area_.SeenProgress = area_.Progress;
    area_.StalledTicks = 0;
    ArmTimer(area_, WatchdogTickMilliseconds);
    area_.WatchDepth = 1;
}

CallWatch::~CallWatch() {
    if (--area_.WatchDepth == 0) {
        itimerspec off{};
        ::timer_settime(static_cast<timer_t>(area_.Timer), 0, &off, nullptr);
    }
}

}  // namespace ostravine
