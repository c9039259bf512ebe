// The fault guard over a vectored exception handler.
//
// A vectored handler may not throw, so it redirects the faulting thread to
// FaultThunk, which throws HardwareFault as if it had been called from the
// faulting instruction: the exception then unwinds through the candidate
// (by its unwind data) and every frame up to the catch, running their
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
thread_local FaultRecord lastFault;

constexpr DWORD X87ExceptionFlags = 0x00FF;  // IE..PE, SF, ES
constexpr DWORD X87AllMasked = 0x003F;
constexpr DWORD MxcsrFlags = 0x003F;
constexpr DWORD MxcsrAllMasked = 0x1F80;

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
    auto* const fxsave = context.ExtendedRegisters;  // the FXSAVE image
    fxsave[0] |= X87AllMasked;                       // FCW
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

// What a candidate call tells of its fault, taken before the handler
// quiets the x87 and SSE state. Trap numbers as the processor's vectors:
// 16 for an x87 exception, 19 for SSE.
void RecordFault(const EXCEPTION_RECORD& record, const CONTEXT& context, FaultKind kind) {
    FaultRecord& fault = lastFault;
    fault = FaultRecord{};
    fault.Kind = kind;
    fault.DataAddress = reinterpret_cast<std::uintptr_t>(AddressOf(record));
    switch (record.ExceptionCode) {
    case STATUS_FLOAT_MULTIPLE_TRAPS:
    case STATUS_FLOAT_MULTIPLE_FAULTS: fault.TrapNumber = 19; break;
    default: fault.TrapNumber = IsFloatingPointKind(kind) ? 16 : -1; break;
    }
#if defined(_WIN64)
    fault.InstructionAddress = context.Rip;
    fault.StackPointer = context.Rsp;
    fault.ControlWord = context.FltSave.ControlWord;
    fault.StatusWord = context.FltSave.StatusWord;
    fault.Mxcsr = context.MxCsr;
#else
    fault.InstructionAddress = context.Eip;
    fault.StackPointer = context.Esp;
    fault.ControlWord = static_cast<std::uint16_t>(context.FloatSave.ControlWord);
    fault.StatusWord = static_cast<std::uint16_t>(context.FloatSave.StatusWord);
    fault.TagWord = static_cast<std::uint16_t>(context.FloatSave.TagWord);
    fault.Mxcsr = ContextMxcsr(context);
#endif
    fault.HasFpuState = true;
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* exception) {
    if (guardDepth == 0) return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    CONTEXT& context = *exception->ContextRecord;
    FaultKind kind = FaultKind::Other;
    if (!KindOf(record, ContextMxcsr(context), kind)) return EXCEPTION_CONTINUE_SEARCH;
    pendingKind = kind;
    pendingAddress = AddressOf(record);
    RecordFault(record, context, kind);
    QuietFloatingPoint(context);
    RedirectToThunk(context);
    return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler() { AddVectoredExceptionHandler(1, FaultHandler); }

}  // namespace

FaultRecord& ThisThreadsLastFault() { return lastFault; }

FaultGuard::FaultGuard() : savedMxcsr_(MxcsrAvailable() ? GetMXCSR() : 0) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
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
