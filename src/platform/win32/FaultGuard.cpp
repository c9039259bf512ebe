// The fault guard over a vectored exception handler.
//
// Inside a candidate call (the thread's CallArea not idle) the handler
// records the fault and sends the thread to the trampoline's landing, on
// the stack the trampoline came in on: nothing unwinds through the
// candidate. Elsewhere under a guard a vectored handler may not throw, so
// it redirects the faulting thread to FaultThunk, which throws
// HardwareFault as if it had been called from the faulting instruction:
// the exception then unwinds every frame up to the catch, running their
// destructors, as on Linux.
#include "platform/FaultGuard.h"

#include <cstring>
#include <cstdint>
#include <mutex>
#include <windows.h>

#include "platform/CallArea.h"

namespace ostravine {

namespace {

thread_local int guardDepth = 0;
thread_local FaultKind pendingKind = FaultKind::Other;
thread_local const void* pendingAddress = nullptr;

constexpr DWORD X87ExceptionFlags = 0x00FF;  // IE..PE, SF, ES
constexpr DWORD X87AllMasked = 0x003F;
constexpr DWORD MxcsrFlags = 0x003F;
constexpr DWORD MxcsrAllMasked = 0x1F80;
#if defined(_WIN64)
constexpr DWORD GccThrowCode = 0x20474343;  // what GCC's unwinder raises for a throw ("GCC")
#endif

// The SSE exception of MXCSR's flags that its masks leave open, in the
// order the processor reports them.
FaultKind SseKind(DWORD mxcsr) {
    const DWORD open = mxcsr & MxcsrFlags & ~(mxcsr >> 7);
    if (open & 0x01) return FaultKind::FloatInvalidOperation;
    if (open & 0x04) return FaultKind::FloatZeroDivide;
    if (open & 0x08) return FaultKind::FloatOverflow;
    if (open & 0x12) return FaultKind::FloatUnderflow;
    if (open & 0x20) return FaultKind::FloatInexactResult;
    return FaultKind::FloatOther;
}

// The kind a hardware exception stands for, as the Linux kernel names the
// same fault (a stack fault is an invalid operation there, a denormal
// operand an underflow); false for every other exception (a C++ throw, a
// debugger's notice), which is left to the handlers after this one.
bool KindOf(const EXCEPTION_RECORD& record, DWORD mxcsr, FaultKind& kind) {
    switch (record.ExceptionCode) {
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_STACK_CHECK: kind = FaultKind::FloatInvalidOperation; return true;
        case EXCEPTION_FLT_DIVIDE_BY_ZERO: kind = FaultKind::FloatZeroDivide; return true;
        case EXCEPTION_FLT_OVERFLOW: kind = FaultKind::FloatOverflow; return true;
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_DENORMAL_OPERAND: kind = FaultKind::FloatUnderflow; return true;
        case EXCEPTION_FLT_INEXACT_RESULT: kind = FaultKind::FloatInexactResult; return true;
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS: kind = SseKind(mxcsr); return true;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: kind = FaultKind::IntegerDivideByZero; return true;
        case EXCEPTION_INT_OVERFLOW: kind = FaultKind::IntegerOverflow; return true;
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: kind = FaultKind::AccessViolation; return true;
        case EXCEPTION_DATATYPE_MISALIGNMENT: kind = FaultKind::MisalignedData; return true;
        case EXCEPTION_ILLEGAL_INSTRUCTION: kind = FaultKind::IllegalInstruction; return true;
        case EXCEPTION_PRIV_INSTRUCTION: kind = FaultKind::PrivilegedInstruction; return true;
        default: return false;
    }
}

// Where the fault was: the data address of a bad memory access, as on
// Linux, otherwise the instruction's.
const void* AddressOf(const EXCEPTION_RECORD& record) {
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        return reinterpret_cast<const void*>(record.ExceptionInformation[1]);
    }
    return record.ExceptionAddress;
}

}  // namespace

}  // namespace ostravine

// Called by FaultThunk (FaultThunk.S), on the faulting thread.
extern "C" [[noreturn]] void ostravine_ThrowPendingFault() {
    throw ostravine::HardwareFault(ostravine::pendingKind, ostravine::pendingAddress);
}
extern "C" void ostravine_FaultThunk();

namespace ostravine {

namespace {

// Nothing may fault again on the way from the thunk to the catch: every
// x87 and SSE exception is masked and no flag is left pending until the
// guard puts its own state back.
void QuietFloatingPoint(CONTEXT& context) {
#if defined(_WIN64)
    context.FltSave.ControlWord |= X87AllMasked;
    context.FltSave.StatusWord &= static_cast<WORD>(~(X87ExceptionFlags | 0x8000));
    context.FltSave.MxCsr = (context.FltSave.MxCsr & ~MxcsrFlags) | MxcsrAllMasked;
    context.MxCsr = context.FltSave.MxCsr;
#else
    context.FloatSave.ControlWord |= X87AllMasked;
    context.FloatSave.StatusWord &= ~(X87ExceptionFlags | 0x8000);
    auto* const fxsave = context.ExtendedRegisters;      // the FXSAVE image
    fxsave[0] |= X87AllMasked;                           // FCW
    fxsave[2] &= static_cast<BYTE>(~X87ExceptionFlags);  // FSW, low byte
    fxsave[3] &= 0x7F;                                   // FSW busy bit
    DWORD mxcsr = 0;
    memcpy(&mxcsr, fxsave + 24, sizeof mxcsr);
    mxcsr = (mxcsr & ~MxcsrFlags) | MxcsrAllMasked;
    memcpy(fxsave + 24, &mxcsr, sizeof mxcsr);
#endif
}

DWORD ContextMxcsr(const CONTEXT& context) {
#if defined(_WIN64)
    return context.MxCsr;
#else
    DWORD mxcsr = 0;
    memcpy(&mxcsr, context.ExtendedRegisters + 24, sizeof mxcsr);
    return mxcsr;
#endif
}

// Makes the thread go on in FaultThunk with the faulting instruction as the
// one it was "called" from. Win64: a machine frame (RIP, CS, EFLAGS, RSP,
// SS) on a 16-byte boundary below the faulting stack, which the thunk's
// unwind data names, so the unwinder finds the faulting RIP and RSP however
// the stack was aligned. i386: the faulting address plus one as a return
// address and the old ESP above it, which the thunk's CFI reads; the plus
// one makes the unwinder, which looks up the byte before a return address,
// land on the faulting instruction itself even when it is a routine's first.
void RedirectToThunk(CONTEXT& context) {
#if defined(_WIN64)
    const DWORD64 frame = (context.Rsp - 5 * sizeof(DWORD64)) & ~DWORD64{15};
    auto* const slot = reinterpret_cast<DWORD64*>(frame);
    slot[0] = context.Rip;
    slot[1] = context.SegCs;
    slot[2] = context.EFlags;
    slot[3] = context.Rsp;
    slot[4] = context.SegSs;
    context.Rsp = frame;
    context.Rip = reinterpret_cast<DWORD64>(&ostravine_FaultThunk);
#else
    const DWORD frame = (context.Esp - 2 * sizeof(DWORD)) & ~DWORD{15};
    auto* const slot = reinterpret_cast<DWORD*>(frame);
    slot[0] = context.Eip + 1;
    slot[1] = context.Esp;
    context.Esp = frame;
    context.Eip = reinterpret_cast<DWORD>(&ostravine_FaultThunk);
#endif
}

// The processor's exception vector and page-fault error code that the
// exception stands for, as far as its code and parameters tell them: an
// access violation without an address is a general-protection fault, and
// whether the page was there comes from asking for it.
void TrapOf(const EXCEPTION_RECORD& record, FaultKind kind, FaultRecord& fault) {
    switch (record.ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_GUARD_PAGE:
        case EXCEPTION_STACK_OVERFLOW: {
            const ULONG_PTR access = record.NumberParameters >= 1 ? record.ExceptionInformation[0] : 0;
            const ULONG_PTR address = record.NumberParameters >= 2 ? record.ExceptionInformation[1] : 0;
            if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && address == ~ULONG_PTR{0}) {
                fault.TrapNumber = 13;
                fault.DataAddress = 0;
                return;
            }
            fault.TrapNumber = 14;
            fault.ErrorCode = 0x4;  // user mode
            if (access == 1) fault.ErrorCode |= 0x2;
            if (access == 8) fault.ErrorCode |= 0x10;
            MEMORY_BASIC_INFORMATION page{};
            if (VirtualQuery(reinterpret_cast<const void*>(address), &page, sizeof page) == sizeof page &&
                page.State == MEM_COMMIT && !(page.Protect & (PAGE_NOACCESS | PAGE_GUARD))) {
                fault.ErrorCode |= 0x1;
            }
            return;
        }
        case STATUS_FLOAT_MULTIPLE_TRAPS:
        case STATUS_FLOAT_MULTIPLE_FAULTS: fault.TrapNumber = 19; return;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: fault.TrapNumber = 0; return;
        case EXCEPTION_BREAKPOINT: fault.TrapNumber = 3; return;
        case EXCEPTION_SINGLE_STEP: fault.TrapNumber = 1; return;
        case EXCEPTION_INT_OVERFLOW: fault.TrapNumber = 4; return;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: fault.TrapNumber = 5; return;
        case EXCEPTION_ILLEGAL_INSTRUCTION: fault.TrapNumber = 6; return;
        case EXCEPTION_PRIV_INSTRUCTION: fault.TrapNumber = 13; return;
        case EXCEPTION_DATATYPE_MISALIGNMENT: fault.TrapNumber = 17; return;
        default: fault.TrapNumber = IsFloatingPointKind(kind) ? 16 : -1; return;
    }
}

// The instruction, stack pointer and x87 and SSE state of a context.
void ReadContext(const CONTEXT& context, FaultRecord& fault) {
#if defined(_WIN64)
    fault.InstructionAddress = context.Rip;
    fault.StackPointer = context.Rsp;
    fault.ControlWord = context.FltSave.ControlWord;
    fault.StatusWord = context.FltSave.StatusWord;
    fault.TagWord = FullTagWord(context.FltSave.TagWord, context.FltSave.StatusWord,
                                reinterpret_cast<const unsigned char*>(context.FltSave.FloatRegisters),
                                sizeof context.FltSave.FloatRegisters[0]);
    fault.Mxcsr = context.MxCsr;
    // FXSAVE's 64-bit layout: the last x87 instruction's address in the
    // offset, selector and reserved fields together.
    fault.X87InstructionAddress = context.FltSave.ErrorOffset |
                                  static_cast<std::uint64_t>(context.FltSave.ErrorSelector) << 32 |
                                  static_cast<std::uint64_t>(context.FltSave.Reserved2) << 48;
#else
    fault.InstructionAddress = context.Eip;
    fault.StackPointer = context.Esp;
    fault.ControlWord = static_cast<std::uint16_t>(context.FloatSave.ControlWord);
    fault.StatusWord = static_cast<std::uint16_t>(context.FloatSave.StatusWord);
    fault.TagWord = static_cast<std::uint16_t>(context.FloatSave.TagWord);
    fault.Mxcsr = ContextMxcsr(context);
    fault.X87InstructionAddress = context.FloatSave.ErrorOffset;
#endif
    fault.HasFpuState = true;
}

void RecordFault(const EXCEPTION_RECORD& record, const CONTEXT& context, FaultKind kind, FaultRecord& fault) {
    fault = FaultRecord{};
    fault.Kind = kind;
    fault.Code = static_cast<int>(record.ExceptionCode);
    fault.DataAddress = reinterpret_cast<std::uintptr_t>(AddressOf(record));
    TrapOf(record, kind, fault);
    ReadContext(context, fault);
    // Windows tells a breakpoint at the INT3; a system may tell it after.
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        const auto* const code = reinterpret_cast<const unsigned char*>(fault.InstructionAddress);
        if (code[0] != 0xCC && code[-1] == 0xCC) fault.InstructionAddress -= 1;
    }
    // Windows x64 (and Wine on both ABIs) tells an SSE exception by the
    // same codes as an x87 one: what is open and raised says which unit.
    if (IsFloatingPointKind(kind)) {
        const bool x87 = (fault.StatusWord & 0x80) && (fault.StatusWord & ~fault.ControlWord & X87AllMasked);
        const bool sse = (fault.Mxcsr & MxcsrFlags & ~(fault.Mxcsr >> 7)) != 0;
        if (!x87 && sse) {
            fault.TrapNumber = 19;
            fault.Kind = SseKind(fault.Mxcsr);
        } else if (x87) {
            fault.TrapNumber = 16;
        }
    }
}

// The calling thread's area as the trampoline finds it: through the thread
// environment block, which nothing of the candidate's can have moved.
CallArea* CurrentArea() { return CallAreaInThreadSlot(); }

// Nothing of the candidate's flags goes to the landing: a trap flag would
// stop it at its first instruction, an alignment check fault our next
// unaligned access.
void SendToLanding(CallArea& area, std::uint32_t outcome, CONTEXT& context) {
    area.Outcome = outcome;
    area.State = CALL_STATE_IDLE;
    context.EFlags &= ~static_cast<DWORD>(CALL_RETURN_FLAGS | FLAG_TF);
#if defined(_WIN64)
    context.Rip = area.LandingAddress;
    context.Rsp = area.SavedSp;
#else
    context.Eip = static_cast<DWORD>(area.LandingAddress);
    context.Esp = static_cast<DWORD>(area.SavedSp);
#endif
}

// Codes of the processor's own exceptions that end a candidate call beside
// those a guard throws: a breakpoint, a trap flag left set, a stack run into
// its guard page.
bool LandsOnly(DWORD code) {
    return code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP || code == EXCEPTION_STACK_OVERFLOW ||
           code == EXCEPTION_GUARD_PAGE;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    CONTEXT& context = *exception->ContextRecord;
    FaultKind kind = FaultKind::Other;
    const bool known = KindOf(record, ContextMxcsr(context), kind);
    CallArea* area = CurrentArea();
    if ((known || LandsOnly(record.ExceptionCode)) && area != nullptr && area->State != CALL_STATE_IDLE &&
        area->LandingAddress != 0) {
        RecordFault(record, context, kind, area->Fault);
        // The landing puts back the call's x87 and MXCSR state; until then
        // nothing may trap.
        QuietFloatingPoint(context);
        SendToLanding(*area, CALL_OUTCOME_FAULT, context);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
#if defined(_WIN64)
    // A C++ exception of a compiled candidate: Windows would unwind through
    // the trampoline's frame on the candidate's stack, outside the thread's
    // stack limits, and end the program. The exception leaves the candidate
    // at once instead and is raised again from the caller's side.
    if (record.ExceptionCode == GccThrowCode && record.NumberParameters >= 1 && area != nullptr &&
        area->State == CALL_STATE_IN_CANDIDATE && area->LandingAddress != 0) {
        area->Thrown = reinterpret_cast<void*>(record.ExceptionInformation[0]);
        SendToLanding(*area, CALL_OUTCOME_THREW, context);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
#endif
    if (guardDepth == 0 || !known) return EXCEPTION_CONTINUE_SEARCH;
    pendingKind = kind;
    pendingAddress = AddressOf(record);
    QuietFloatingPoint(context);
    RedirectToThunk(context);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler() { AddVectoredExceptionHandler(1, FaultHandler); }

}  // namespace

void EnsureFaultHandlers() {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
}

// Windows has no watchdog signal: a watcher thread stops the stalled thread
// instead (win32/CallArea.cpp).
int WatchdogSignal() { return 0; }

// Called by the watcher with the thread's area: stops the thread, and if it
// is still in the same call, takes it out through the landing.
void LandStalledThread(CallArea& area, std::uint64_t progress) {
    const HANDLE thread = static_cast<HANDLE>(area.Timer);
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return;
    CONTEXT context{};
#if defined(_WIN64)
    context.ContextFlags = CONTEXT_FULL | CONTEXT_FLOATING_POINT;
#else
    context.ContextFlags = CONTEXT_FULL | CONTEXT_FLOATING_POINT | CONTEXT_EXTENDED_REGISTERS;
#endif
    // GetThreadContext returns only once the thread has stopped, so what
    // the area says after it is what the thread last did.
    if (GetThreadContext(thread, &context) && area.State != CALL_STATE_IDLE && area.Progress == progress) {
        FaultRecord& fault = area.Fault;
        fault = FaultRecord{};
        ReadContext(context, fault);
        fault.TrapNumber = -1;
        QuietFloatingPoint(context);
        SendToLanding(area, CALL_OUTCOME_NO_RETURN, context);
        SetThreadContext(thread, &context);
    }
    ResumeThread(thread);
}

FaultGuard::FaultGuard() : savedMxcsr_(MxcsrAvailable() ? GetMXCSR() : 0) {
    EnsureFaultHandlers();
    ++guardDepth;
}

FaultGuard::~FaultGuard() { --guardDepth; }

void FaultGuard::RestoreProcessorState() const {
    // The thread went on with every exception masked: the settings of the
    // run and MXCSR as the guard found it are put back by hand.
    ReinitialiseFpu();
    if (MxcsrAvailable()) SetMXCSR(savedMxcsr_);
}

}  // namespace ostravine
