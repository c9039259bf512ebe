// The call area of a thread: its candidate stack, alternate signal stack and watchdog timer.
#include "platform/CallArea.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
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
constexpr std::uint64_t CanaryPattern = 0x5A5A5A5A5A5A5A5Aull;

class AreaOwner {
public:
    AreaOwner()
        : area_(std::make_unique<CallArea>()),  // value-initialised: all zero
          stack_(CandidateStackBytes, GuardedPages::Access::ReadWrite),
          signalStack_(SignalStackBytes, GuardedPages::Access::ReadWrite) {
        CallArea& area = *area_;
        area.HasMxcsr = MxcsrAvailable() ? 1 : 0;
        area.LandingAddress = reinterpret_cast<std::uintptr_t>(&OstravineLanding);
        area.Canary = CanaryPattern;
        area.CallerFrame = stack_.Guarded() + stack_.Size() - CALL_AREA_CALLER_FRAME;
        area.StackTop = reinterpret_cast<std::uintptr_t>(area.CallerFrame);
        RefillCallerFrame(area);
        stack_t alternate{};
        alternate.ss_sp = signalStack_.Guarded();
        alternate.ss_size = signalStack_.Size();
        if (::sigaltstack(&alternate, &previous_) != 0) RaiseLastOsError();
        EnsureFaultHandlers();
        OstravineCallArea = &area;
    }
    ~AreaOwner() {
        OstravineCallArea = nullptr;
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

void RefillCallerFrame(CallArea& area) { std::memset(area.CallerFrame, 0x5A, CALL_AREA_CALLER_FRAME); }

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
