// The fault guard over POSIX signals: the handler throws HardwareFault, or,
// inside a candidate call, sends the thread to the trampoline's landing.
//
// Throwing from the handler (rather than siglongjmp) runs the destructors of
// every frame between the fault and the catch, so a fault leaks nothing. It
// needs unwind tables at every instruction that can trap: our C++ is built
// with -fnon-call-exceptions. A candidate may have none (a push without
// CFI), so a fault inside one never unwinds: the handler records it and
// returns into the landing, which restores what the trampoline saved.
#include "platform/FaultGuard.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <link.h>
#include <mutex>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/CallArea.h"

namespace ostravine {

namespace {

constexpr int GuardedSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGSYS};

#if !defined(SYS_USER_DISPATCH)
#define SYS_USER_DISPATCH 2  // si_code of a system call the gate refused (Linux 5.11)
#endif

thread_local int guardDepth = 0;

FaultKind KindOf(int signal, int code) {
    switch (signal) {
        case SIGFPE:
            switch (code) {
                case FPE_FLTINV: return FaultKind::FloatInvalidOperation;
                case FPE_FLTDIV: return FaultKind::FloatZeroDivide;
                case FPE_FLTOVF: return FaultKind::FloatOverflow;
                case FPE_FLTUND: return FaultKind::FloatUnderflow;
                case FPE_FLTRES: return FaultKind::FloatInexactResult;
                case FPE_FLTSUB: return FaultKind::FloatSubscript;
                case FPE_INTDIV: return FaultKind::IntegerDivideByZero;
                case FPE_INTOVF: return FaultKind::IntegerOverflow;
                default: return FaultKind::FloatOther;
            }
        case SIGSEGV: return FaultKind::AccessViolation;
        case SIGBUS: return FaultKind::BusError;
        case SIGILL: return FaultKind::IllegalInstruction;
        default: return FaultKind::Other;
    }
}

#if defined(__x86_64__)
constexpr int InstructionRegister = REG_RIP;
constexpr int StackRegister = REG_RSP;
constexpr int ResultRegister = REG_RAX;
#else
constexpr int InstructionRegister = REG_EIP;
constexpr int StackRegister = REG_ESP;
constexpr int ResultRegister = REG_EAX;
#endif

// The system starts a handler with the interrupted code's alignment-check
// flag: a candidate's AC would make our next unaligned access fault.
inline void ClearAlignmentCheck() {
#if defined(__x86_64__)
    asm volatile("pushfq; andl %0, (%%rsp); popfq" : : "i"(~FLAG_AC) : "cc", "memory");
#else
    asm volatile("pushfl; andl %0, (%%esp); popfl" : : "i"(~FLAG_AC) : "cc", "memory");
#endif
}

// A breakpoint's trap leaves the instruction pointer after the INT3 (or
// INT 3): the fault is told at the instruction itself, which has just run,
// so its bytes can be read.
std::uintptr_t BreakpointAt(std::uintptr_t after) {
    const auto* const code = reinterpret_cast<const unsigned char*>(after);
    if (code[-1] == 0xCC) return after - 1;
    if (code[-2] == 0xCD && code[-1] == 0x03) return after - 2;
    return after;
}

void RecordFault(CallArea& area, int signal, const siginfo_t* info, const ucontext_t* context) {
    FaultRecord& fault = area.Fault;
    fault = FaultRecord{};
    fault.Signal = signal;
    if (info != nullptr) {
        fault.Code = info->si_code;
        fault.Kind = KindOf(signal, info->si_code);
        fault.DataAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    }
    const greg_t* registers = context->uc_mcontext.gregs;
    fault.InstructionAddress = static_cast<std::uintptr_t>(registers[InstructionRegister]);
    fault.StackPointer = static_cast<std::uintptr_t>(registers[StackRegister]);
    fault.TrapNumber = static_cast<long>(registers[REG_TRAPNO]);
    fault.ErrorCode = static_cast<long>(registers[REG_ERR]);
    if (signal == SIGTRAP && fault.TrapNumber == 3) fault.InstructionAddress = BreakpointAt(fault.InstructionAddress);
    const auto* fpu = reinterpret_cast<const unsigned char*>(context->uc_mcontext.fpregs);
    if (fpu == nullptr) return;
#if defined(__x86_64__)
    const auto* state = context->uc_mcontext.fpregs;
    fault.ControlWord = state->cwd;
    fault.StatusWord = state->swd;
    fault.TagWord = FullTagWord(static_cast<std::uint8_t>(state->ftw), state->swd,
                                reinterpret_cast<const unsigned char*>(state->_st), sizeof state->_st[0]);
    fault.Mxcsr = state->mxcsr;
    fault.X87InstructionAddress = static_cast<std::uintptr_t>(state->rip);
#else
    // The 32-bit frame: the FNSAVE image (control, status and tag words in
    // 4-byte slots, then the eight registers of 10 bytes), and after it,
    // when the magic at byte 110 is 0, the FXSAVE data with MXCSR at byte 136.
    std::uint32_t word;
    std::memcpy(&word, fpu + 0, 4);
    fault.ControlWord = static_cast<std::uint16_t>(word);
    std::memcpy(&word, fpu + 4, 4);
    fault.StatusWord = static_cast<std::uint16_t>(word);
    std::memcpy(&word, fpu + 8, 4);
    fault.TagWord = static_cast<std::uint16_t>(word);
    std::memcpy(&word, fpu + 12, 4);
    fault.X87InstructionAddress = word;
    std::uint16_t magic;
    std::memcpy(&magic, fpu + 110, 2);
    if (magic == 0) std::memcpy(&fault.Mxcsr, fpu + 136, 4);
#endif
    fault.HasFpuState = true;
}

// Returns from the handler into the landing, on the stack the trampoline
// came in on; sigreturn puts back the signal mask. Nothing of the
// candidate's flags goes with it: a trap flag would stop the landing at its
// first instruction, an alignment check fault our next unaligned access.
void SendToLanding(CallArea& area, std::uint32_t outcome, ucontext_t* context) {
    area.Outcome = outcome;
    area.State = CALL_STATE_IDLE;
    area.SyscallGate = 0;
    context->uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(CALL_RETURN_FLAGS | FLAG_TF);
    context->uc_mcontext.gregs[InstructionRegister] = static_cast<greg_t>(area.LandingAddress);
    context->uc_mcontext.gregs[StackRegister] = static_cast<greg_t>(area.SavedSp);
}

// The code of the libraries the program started with (the C library, the
// C++ one, the sanitizers' runtime; not the program, not a candidate file
// loaded later): made before main, so that no candidate is among it.
struct LibraryCode {
    static constexpr int Most = 64;
    std::uintptr_t start[Most], bytes[Most];
    int count = 0;
    bool Holds(std::uintptr_t address) const {
        for (int i = 0; i < count; ++i) {
            if (address - start[i] < bytes[i]) return true;
        }
        return false;
    }
};
LibraryCode StartupLibraryCode() {
    LibraryCode code;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& c = *static_cast<LibraryCode*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;  // the program
            for (int i = 0; i < info->dlpi_phnum && c.count < LibraryCode::Most; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                c.start[c.count] = info->dlpi_addr + segment.p_vaddr;
                c.bytes[c.count++] = segment.p_memsz;
            }
            return 0;
        },
        &code);
    return code;
}
const LibraryCode libraryCode = StartupLibraryCode();

// A system call the gate stopped while a candidate runs. A library's, made
// for a candidate that calls it (a compiled one of the tests, whose memory
// a sanitizer's allocator maps), is made here for it, with the gate open
// (through the C library, which the gate lets through). One made by the
// candidate's own code fails with EPERM and the candidate goes on (a loop
// after it is stopped by the watchdog, whose signal it could not block);
// the trampoline fails the call when it returns.
void StoppedSystemCall(CallArea& area, const siginfo_t* info, ucontext_t* context) {
    const auto place = reinterpret_cast<std::uintptr_t>(info->si_call_addr) - 2;  // after SYSCALL, INT 80h
    greg_t* const r = context->uc_mcontext.gregs;
    if (libraryCode.Holds(place)) {
        const int savedErrno = errno;
#if defined(__x86_64__)
        long result = ::syscall(info->si_syscall, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
#else
        long result =
            ::syscall(info->si_syscall, r[REG_EBX], r[REG_ECX], r[REG_EDX], r[REG_ESI], r[REG_EDI], r[REG_EBP]);
#endif
        if (result == -1) result = -errno;
        errno = savedErrno;
        r[ResultRegister] = static_cast<greg_t>(result);
        return;
    }
    if (area.RefusedCall == 0) {
        area.RefusedCallPlace = place;
        area.RefusedCall = static_cast<std::uint32_t>(info->si_syscall) + 1;
    }
    r[ResultRegister] = -EPERM;
}

void FaultHandler(int signal, siginfo_t* info, void* contextPointer) {
    ClearAlignmentCheck();
    // Only a fault of this thread's own instruction can be thrown from where
    // it stands; a signal sent by kill or raise (si_code <= 0) arrives at an
    // arbitrary point.
    const bool sent = info->si_code <= 0;
    CallArea* area = OstravineCallArea;
    if (signal == SIGSYS && info->si_code == SYS_USER_DISPATCH && area != nullptr &&
        area->State == CALL_STATE_IN_CANDIDATE) {
        StoppedSystemCall(*area, info, static_cast<ucontext_t*>(contextPointer));
        return;
    }
    if (!sent && area != nullptr && area->State != CALL_STATE_IDLE && area->LandingAddress != 0) {
        auto* context = static_cast<ucontext_t*>(contextPointer);
        RecordFault(*area, signal, info, context);
        SendToLanding(*area, CALL_OUTCOME_FAULT, context);
        return;
    }
    if (guardDepth == 0 || sent || signal == SIGTRAP || signal == SIGSYS) {
        // Not ours: the signal takes its default effect, a fault when its
        // instruction runs again, a sent signal when it is raised again.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        if (sent || signal == SIGTRAP || signal == SIGSYS) {
            sigset_t pending;
            sigemptyset(&pending);
            sigaddset(&pending, signal);
            pthread_sigmask(SIG_UNBLOCK, &pending, nullptr);
            raise(signal);
        }
        return;
    }
    // The kernel blocked the signal (and the watchdog's) for the handler and
    // only sigreturn would unblock them; we leave by throwing, so unblock
    // them now or the next fault of the same kind would kill the process.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, signal);
    sigaddset(&blocked, WatchdogSignal());
    pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
    throw HardwareFault(KindOf(signal, info->si_code), info->si_addr);
}

// A tick of a thread's watchdog. Progress moves with every call and every
// timed pass; when it has stood still for the whole allowance while the
// thread is inside a candidate, the candidate is not coming back.
void WatchdogHandler(int, siginfo_t*, void* contextPointer) {
    ClearAlignmentCheck();
    CallArea* area = OstravineCallArea;
    if (area == nullptr || area->LandingAddress == 0) return;
    const std::uint64_t progress = area->Progress;
    if (area->State == CALL_STATE_IDLE || progress != area->SeenProgress) {
        area->SeenProgress = progress;
        area->StalledTicks = 0;
        return;
    }
    if (++area->StalledTicks < WatchdogStalledTicks) return;
    area->StalledTicks = 0;
    auto* context = static_cast<ucontext_t*>(contextPointer);
    RecordFault(*area, 0, nullptr, context);
    area->Fault.TrapNumber = -1;
    area->Fault.ErrorCode = 0;
    SendToLanding(*area, CALL_OUTCOME_NO_RETURN, context);
}

void InstallHandlers() {
    // A tick must not land the thread from inside the fault handler, nor a
    // fault handler start inside a tick: each blocks the other.
    struct sigaction action {};
    action.sa_sigaction = FaultHandler;
    // On the thread's alternate stack when it has one: a candidate's stack
    // pointer may point anywhere.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, WatchdogSignal());
    for (int signal : GuardedSignals) {
        sigaction(signal, &action, nullptr);
    }
    struct sigaction tick {};
    tick.sa_sigaction = WatchdogHandler;
    tick.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&tick.sa_mask);
    for (int signal : GuardedSignals) sigaddset(&tick.sa_mask, signal);
    sigaction(WatchdogSignal(), &tick, nullptr);
}

}  // namespace

void EnsureFaultHandlers() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
}

int WatchdogSignal() { return SIGRTMIN; }

FaultGuard::FaultGuard() : savedMxcsr_(MxcsrAvailable() ? GetMXCSR() : 0) {
    EnsureFaultHandlers();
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
