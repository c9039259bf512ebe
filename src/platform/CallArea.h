// The per-thread area where a candidate's caller keeps what the candidate must not reach.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CallAreaLayout.h"
#include "platform/Errors.h"

namespace ostravine {

// What the fault handler found when it took a thread out of a candidate.
struct FaultRecord {
    int Signal = 0;
    int Code = 0;                       // si_code
    FaultKind Kind = FaultKind::Other;  // the signal and code as the shared fault type names them
    std::uintptr_t DataAddress = 0;     // si_addr
    std::uintptr_t InstructionAddress = 0;
    std::uintptr_t StackPointer = 0;
    long TrapNumber = -1;  // the processor's exception vector (-1: not told)
    long ErrorCode = 0;    // its error code (page faults: present, write, fetch bits)
    std::uint16_t ControlWord = 0, StatusWord = 0, TagWord = 0;  // x87, full 16-bit tag word
    std::uint32_t Mxcsr = 0;
    // The x87's own last instruction pointer (FIP): the x87 instruction that
    // raised what a later one delivered. 0: not told.
    std::uintptr_t X87InstructionAddress = 0;
    bool HasFpuState = false;
};

// The first CALL_AREA_ASM_BYTES are the trampoline's (CallAreaLayout.h);
// the rest is written by the signal handlers and read after a landing.
struct CallArea {
    std::uint64_t SavedSp;
    std::uint64_t SavedRegs[8];
    std::uint64_t AfterRegs[8];
    std::uint64_t AfterSp;
    std::uint64_t AfterFlags;
    std::uint64_t StackTop;
    volatile std::uint32_t State;
    volatile std::uint32_t Outcome;
    std::uint16_t ControlWord, unused0;
    std::uint32_t Mxcsr;
    std::uint32_t HasMxcsr, unused1;
    volatile std::uint64_t Progress;
    volatile std::uint8_t SyscallGate, unused2[3];
    volatile std::uint32_t RefusedCall;  // the number of the first refused system call, plus one
    std::uint64_t Routine;
    std::uint64_t SavedXmm[20];  // XMM6-XMM15, low half first
    std::uint64_t AfterXmm[20];
    // Set once per area: no value a candidate computes by chance, and none
    // of the workbench's own, which a candidate could leave by luck.
    std::uint64_t PatternRegs[8];
    std::uint64_t PatternXmm[20];

    // Where the landing is, for the handler; the kernels' trampoline sets it.
    std::uintptr_t LandingAddress;
    FaultRecord Fault;
    // The watchdog: Progress as the last tick saw it, and ticks since it moved.
    std::uint64_t SeenProgress;
    int StalledTicks;
    int WatchDepth;
    void* Timer;  // timer_t of the thread's watchdog, when it has one; on Windows the thread's handle
    bool TimerMade;
    void* Thrown;                     // Win64: the exception object of CALL_OUTCOME_THREW
    std::uintptr_t RefusedCallPlace;  // the system call instruction of RefusedCall
    bool GateWorks;                   // whether the system refuses calls through the gate
};

static_assert(offsetof(CallArea, SavedSp) == CALL_AREA_SAVED_SP);
static_assert(offsetof(CallArea, SavedRegs) == CALL_AREA_SAVED_REGS);
static_assert(offsetof(CallArea, AfterRegs) == CALL_AREA_AFTER_REGS);
static_assert(offsetof(CallArea, AfterSp) == CALL_AREA_AFTER_SP);
static_assert(offsetof(CallArea, AfterFlags) == CALL_AREA_AFTER_FLAGS);
static_assert(offsetof(CallArea, StackTop) == CALL_AREA_STACK_TOP);
static_assert(offsetof(CallArea, State) == CALL_AREA_STATE);
static_assert(offsetof(CallArea, Outcome) == CALL_AREA_OUTCOME);
static_assert(offsetof(CallArea, ControlWord) == CALL_AREA_CONTROL_WORD);
static_assert(offsetof(CallArea, Mxcsr) == CALL_AREA_MXCSR);
static_assert(offsetof(CallArea, HasMxcsr) == CALL_AREA_HAS_MXCSR);
static_assert(offsetof(CallArea, Progress) == CALL_AREA_PROGRESS);
static_assert(offsetof(CallArea, SyscallGate) == CALL_AREA_SYSCALL_GATE);
static_assert(offsetof(CallArea, RefusedCall) == CALL_AREA_REFUSED_CALL);
static_assert(offsetof(CallArea, Routine) == CALL_AREA_ROUTINE);
static_assert(offsetof(CallArea, SavedXmm) == CALL_AREA_SAVED_XMM);
static_assert(offsetof(CallArea, AfterXmm) == CALL_AREA_AFTER_XMM);
static_assert(offsetof(CallArea, PatternRegs) == CALL_AREA_PATTERN_REGS);
static_assert(offsetof(CallArea, PatternXmm) == CALL_AREA_PATTERN_XMM);
static_assert(offsetof(CallArea, LandingAddress) == CALL_AREA_ASM_BYTES);

// A call that makes no progress for this long is taken out of the candidate.
inline constexpr int WatchdogTickMilliseconds = 500;
inline constexpr int WatchdogStalledTicks = 6;  // between 2.5 s and 3 s without progress

// The calling thread's area, made on first use: a stack of its own for the
// candidates (fenced by guard pages, the one after it right above the
// candidate's return address and Win64's home area, so that its caller's
// frame cannot be touched), an alternate signal stack so that a candidate's
// broken stack pointer still lets the handler run, and the watchdog timer.
// On Linux a system call of the candidate's own is refused (the gate) and
// noted. Raises OsError when the memory or the timer cannot be had.
CallArea& ThisThreadsCallArea();

// The patterns the trampoline loads into the preserved registers: each
// slot and each half of an XMM register a different odd-looking value.
inline void FillRegisterPatterns(CallArea& area) {
    std::uint64_t value = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t& slot : area.PatternRegs) {
        slot = sizeof(void*) == 8 ? value : value >> 32;
        value += 0x9E3779B97F4A7C15ull;
    }
    for (std::uint64_t& half : area.PatternXmm) {
        half = value;
        value += 0x9E3779B97F4A7C15ull;
    }
}

// While one lives on a thread, the watchdog ticks for it: a candidate that
// makes no progress for WatchdogStalledTicks ticks is taken out through the
// landing with CALL_OUTCOME_NO_RETURN. Nested watches share one timer.
class CallWatch {
public:
    CallWatch();
    ~CallWatch();
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

private:
    CallArea& area_;
};

}  // namespace ostravine

#if defined(_WIN32)
namespace ostravine {
// The trampoline's landing, for the areas made from now on.
void SetCandidateLanding(void (*landing)());
}  // namespace ostravine
// Where the calling thread's area pointer lies in its thread environment
// block (its TLS slot), read by the trampoline through FS or GS.
extern "C" std::uint32_t OstravineCallAreaTebOffset;
namespace ostravine {
// The area in the calling thread's slot, read as the trampoline reads it:
// through the thread environment block, which nothing of a candidate's can
// have moved. Null before the slot exists.
inline CallArea* CallAreaInThreadSlot() {
    const std::uintptr_t offset = OstravineCallAreaTebOffset;
    if (offset == 0) return nullptr;
    CallArea* area;
#if defined(_WIN64)
    asm volatile("movq %%gs:(%1), %0" : "=r"(area) : "r"(offset));
#else
    asm volatile("movl %%fs:(%1), %0" : "=r"(area) : "r"(offset));
#endif
    return area;
}
}  // namespace ostravine
#else
// The calling thread's area, read by the trampoline through the thread pointer.
extern "C" __thread ostravine::CallArea* OstravineCallArea __attribute__((tls_model("initial-exec")));
#endif
