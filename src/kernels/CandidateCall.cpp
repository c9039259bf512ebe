// What the trampoline and the fault handler found, told in words.
#include "kernels/CandidateCall.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <unwind.h>
#include <vector>

#include "kernels/KernelExtents.h"
#include "platform/Compiler.h"
#include "platform/GuardedPages.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace ostravine {

namespace {

// Digits is a minimum width with leading zeros, not a limit: Hex(0x37F, 4) gives "037F", and a
// wider value is printed in full. The longest 64-bit value takes 16 digits and the terminator, so
// it fits the buffer.
std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// Two hex digits a byte, so addresses and registers print with 16 digits in a 64-bit build and 8
// in a 32-bit one.
constexpr int WordDigits = 2 * static_cast<int>(sizeof(void*));

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

#if defined(_WIN32)
extern "C" void OstravineLanding();
// Before main, so before any thread has made its call area.
const bool landingSet = (SetCandidateLanding(&OstravineLanding), true);
#endif

// In bit order, 0 to 5, which the x87 status word, the MXCSR flags and the MXCSR masks (from bit 7
// on) share. The texts below index it by bit, so another order would mislabel all three.
const char* const ExceptionFlagNames[] = {"IE", "DE", "ZE", "OE", "UE", "PE"};

const char* X87ExceptionName(FaultKind kind) {
    switch (kind) {
        case FaultKind::FloatInvalidOperation: return "invalid operation";
        case FaultKind::FloatZeroDivide: return "zero divide";
        case FaultKind::FloatOverflow: return "overflow";
        case FaultKind::FloatUnderflow: return "underflow";
        case FaultKind::FloatInexactResult: return "inexact result";
        case FaultKind::FloatSubscript: return "subscript out of range";
        default: return "unknown exception";
    }
}

// The processor's own name for what it raised, from its exception vector
// where the system told it, else from the kind of fault.
std::string ProcessorFaultName(const FaultRecord& fault) {
    // A negative TrapNumber means that the system gave no vector. It falls through the switch, as
    // does a vector not listed, and the name then comes from the signal or the kind.
    switch (fault.TrapNumber) {
        case 0: return "Integer divide error (#DE)";
        case 1: return "Single-step trap (#DB: trap flag set)";
        case 3: return "Breakpoint (#BP)";
        case 4: return "Overflow trap (#OF)";
        case 5: return "Bound range exceeded (#BR)";
        case 6: return "Illegal instruction (#UD)";
        case 7: return "Device not available (#NM)";
        case 11: return "Segment not present (#NP)";
        case 12: return "Stack-segment fault (#SS)";
        case 13: return "General-protection fault (#GP)";
        case 14: return "Access violation (page fault, #PF)";
        case 16: return std::string("x87 floating-point exception (#MF): ") + X87ExceptionName(fault.Kind);
        case 17: return "Alignment check (#AC)";
        case 19: return std::string("SSE floating-point exception (#XM): ") + X87ExceptionName(fault.Kind);
        default: break;
    }
#if !defined(_WIN32)
    if (fault.Signal == SIGTRAP) return "Breakpoint";
#endif
    if (IsFloatingPointKind(fault.Kind))
        return std::string("Floating-point exception: ") + X87ExceptionName(fault.Kind);
    switch (fault.Kind) {
        case FaultKind::AccessViolation: return "Access violation";
        case FaultKind::BusError: return "Bus error";
        case FaultKind::IllegalInstruction: return "Illegal instruction";
        default: return "Hardware exception";
    }
}

// Vector 19 is SSE's and does not count here. Without a vector, a floating-point kind is taken as
// x87, and in both cases the saved FPU state must be there, because the callers read its words.
bool IsX87Fault(const FaultRecord& fault) {
    return fault.HasFpuState && (fault.TrapNumber == 16 || (fault.TrapNumber < 0 && IsFloatingPointKind(fault.Kind)));
}

std::string FaultText(const CallArea& area, const FaultRecord& fault) {
    // An x87 exception is delivered by the next waiting x87 instruction;
    // the x87 itself says which one raised it.
    const std::uintptr_t at =
        IsX87Fault(fault) && fault.X87InstructionAddress != 0 ? fault.X87InstructionAddress : fault.InstructionAddress;
    std::string text = ProcessorFaultName(fault) + " at " + InstructionPlace(at);
    if (fault.TrapNumber == 14 || (fault.TrapNumber < 0 && fault.Kind == FaultKind::AccessViolation)) {
        // The bits of the processor's page-fault code: 0x10 an instruction fetch, 0x2 a write, 0x1
        // a page that is present but forbids the access. So 0x6 reads "write to ... (not mapped)"
        // and 0x7 "write to ... (not allowed there)".
        const char* access = (fault.ErrorCode & 0x10)  ? "execution at"
                             : (fault.ErrorCode & 0x2) ? "write to"
                                                       : "read of";
        text += ": " + std::string(access) + " address " + Hex(fault.DataAddress, WordDigits);
        // The page right above the candidate's return address (and Win64's
        // home area) is the guard page that stands for its caller's frame.
        const auto top = static_cast<std::uintptr_t>(area.StackTop);
        // The guard page starts above the home area, while the byte told is counted from StackTop.
        // With a home area of 32 bytes, an access at top + 40 lies 8 bytes into the page and is
        // told as byte 40.
        const std::uintptr_t frame = top + CALL_AREA_HOME_BYTES;
        // The comparison with frame has to come first: the subtraction is unsigned, and an address
        // below frame would wrap to a huge distance.
        if (fault.DataAddress >= frame && fault.DataAddress - frame < GuardedPages::PageSize())
            text +=
                " (its caller's frame: byte " + std::to_string(fault.DataAddress - top) + " above its return address)";
        else if (!(fault.ErrorCode & 0x1))
            text += " (not mapped)";
        else
            text += " (not allowed there)";
    } else if (fault.TrapNumber == 13) {
        text += " (no data address: an unaligned SSE access, a non-canonical address or a privileged instruction)";
    } else if (fault.Kind == FaultKind::BusError) {
        text += ": address " + Hex(fault.DataAddress, WordDigits);
    }
    if (IsX87Fault(fault)) {
        // The tag word is told together with the status word, whose TOP field is needed to turn
        // physical registers into ST numbers.
        text += "; x87 status word " + StatusWordText(fault.StatusWord) + ", control word " +
                Hex(fault.ControlWord, 4) + ", tag word " + TagWordText(fault.TagWord, fault.StatusWord);
    }
    if (fault.HasFpuState && fault.TrapNumber == 19) {
        text += "; MXCSR " + MxcsrText(fault.Mxcsr);
    }
    return text;
}

#if defined(__x86_64__) && defined(_WIN32)
// The order is that of the slots in PatternRegs and AfterRegs. BreachText also relies on R15 being
// at index 5, where it expects the area's address instead of the pattern.
const char* const PreservedNames[] = {"RBX", "RBP", "R12", "R13", "R14", "R15", "RDI", "RSI"};
constexpr int PreservedCount = 8;
constexpr int PreservedXmmCount = 10;  // XMM6-XMM15
#elif defined(__x86_64__)
const char* const PreservedNames[] = {"RBX", "RBP", "R12", "R13", "R14", "R15"};
constexpr int PreservedCount = 6;
#else
// The same slot order for i386, where BreachText relies on EDI being at index 2.
const char* const PreservedNames[] = {"EBX", "ESI", "EDI", "EBP"};
constexpr int PreservedCount = 4;
#endif

// "system call 14 at Kernel+0x1C, refused"
std::string RefusedCallText(const CallArea& area) {
    // RefusedCall holds the system call's number plus one, so that zero can mean none: 15 is told
    // as "system call 14", and 1 stands for call 0.
    return "system call " + std::to_string(area.RefusedCall - 1) + " at " + InstructionPlace(area.RefusedCallPlace) +
           ", refused (a candidate makes none)";
}

// Compares what the trampoline saved after the call with what it had set before, and gathers all
// the differences into one message instead of stopping at the first.
std::string BreachText(const CallArea& area) {
    std::vector<std::string> parts;
    for (int i = 0; i < PreservedCount; ++i) {
        std::uint64_t expected = area.PatternRegs[i];
        // The trampoline calls with the area's address in EDI, or R15.
        if (i == (OSTRAVINE_I386 ? 2 : 5)) expected = reinterpret_cast<std::uintptr_t>(&area);
        if (area.AfterRegs[i] != expected) {
            parts.push_back(std::string(PreservedNames[i]) + " not preserved (" + Hex(expected, WordDigits) +
                            " at the call, " + Hex(area.AfterRegs[i], WordDigits) + " after)");
        }
    }
#if defined(__x86_64__) && defined(_WIN32)
    for (int i = 0; i < PreservedXmmCount; ++i) {
        // Register i takes two 64-bit words, the low half first: XMM7 is i = 1, words 2 and 3. The
        // message prints the high half first, so that the 32 digits read as one number.
        const std::uint64_t* before = &area.PatternXmm[2 * i];
        const std::uint64_t* after = &area.AfterXmm[2 * i];
        if (before[0] != after[0] || before[1] != after[1]) {
            parts.push_back("XMM" + std::to_string(6 + i) + " not preserved (" + Hex(before[1], 16) +
                            Hex(before[0], 16) + " at the call, " + Hex(after[1], 16) + Hex(after[0], 16) + " after)");
        }
    }
#endif
    if (area.AfterSp != area.StackTop) {
        // The signed type of pointer width turns a wrapped difference into a negative one: in 32
        // bits, 0xFFFFFFFC becomes -4. A RET 12 shows as "+12 bytes".
        const auto moved = static_cast<long long>(static_cast<std::intptr_t>(area.AfterSp - area.StackTop));
        parts.push_back("stack pointer moved by " + std::string(moved > 0 ? "+" : "") + std::to_string(moved) +
                        " bytes across the call" +
                        (moved > 0 ? " (a RET n, or a pop without its push)" : " (a push without its pop)"));
    }
    // Both calling conventions want the direction flag clear on return; left set, the string
    // instructions of the code that follows would run backwards.
    if (area.AfterFlags & FLAG_DF) parts.push_back("direction flag left set");
    if (area.AfterFlags & FLAG_AC) parts.push_back("alignment-check flag left set");
    if (area.AfterFlags & FLAG_NT) parts.push_back("nested-task flag left set");
    if (area.RefusedCall != 0) parts.push_back(RefusedCallText(area));
    return "Calling convention broken: " + Joined(parts, "; ");
}

}  // namespace

// An outcome that is neither a broken convention nor a missing return is told as a fault, so
// CallThrough sorts out CALL_OUTCOME_THREW before it calls this. For a broken convention the fault
// record keeps its defaults, as no fault lies behind it.
void RaiseCandidateFailure(CallArea& area, int outcome) {
    std::string text;
    FaultRecord fault;
    bool noReturn = false;
    if (outcome == CALL_OUTCOME_BROKE_CONVENTION) {
        text = BreachText(area);
    } else if (outcome == CALL_OUTCOME_NO_RETURN) {
        // Copied, so that the exception keeps its own record when the thread's area serves the
        // next call.
        fault = area.Fault;
        noReturn = true;
        // Whole seconds, the division cutting off the rest: ticks of 250 ms and 20 stalled ones
        // would read "5 s".
        text = "Did not return: no progress for " +
               std::to_string(WatchdogTickMilliseconds * WatchdogStalledTicks / 1000) + " s, stopped at " +
               InstructionPlace(fault.InstructionAddress);
        // Added here and for a fault, but not for a broken convention, where BreachText has
        // already listed the refused call.
        if (area.RefusedCall != 0) text += "; it made " + RefusedCallText(area);
    } else {
        fault = area.Fault;
        text = FaultText(area, fault);
        if (area.RefusedCall != 0) text += "; it made " + RefusedCallText(area);
    }
    // Not held against the next call.
    area.RefusedCall = 0;
    CandidateFault failure(fault, text);
    if (noReturn) failure.MarkNoReturn();
    throw failure;
}

// This function never returns, so the area is set idle and Thrown is cleared before the exception
// is raised; afterwards there would be no chance to do it.
void RaiseWhatTheCandidateThrew(CallArea& area) {
    LeftByException(area);
    auto* const thrown = static_cast<_Unwind_Exception*>(area.Thrown);
    area.Thrown = nullptr;
    // The object is still the one in flight, uncaught: raising it again
    // searches for its handler from this frame on.
    _Unwind_RaiseException(thrown);
    // _Unwind_RaiseException comes back only when it fails, for instance when no handler is found.
    std::terminate();
}

// Leaves the area as one with no call in progress, for both ways out by exception: the catch block
// in CallThrough and RaiseWhatTheCandidateThrew. Otherwise a refused call noted here could be told
// of a later candidate.
void LeftByException(CallArea& area) {
    area.State = CALL_STATE_IDLE;
    area.SyscallGate = 0;
    area.RefusedCall = 0;
}

// Skipped frames never ran the code at their end that lifts AddressSanitizer's poison. RunLanded
// calls this before it builds the failure text, since that work uses the same stretch of stack.
// Without the sanitizer it does nothing.
void detail::ForgetSkippedFrames() {
#if defined(__SANITIZE_ADDRESS__)
    // The frames the landing skipped lay below this one.
    char here = 0;  // only its address counts
    // The stack grows downwards, so the region ends at this frame and reaches 64 KiB below it.
    constexpr std::size_t Below = 64 * 1024;
    __asan_unpoison_memory_region(&here - Below, Below);
#endif
}

// Bits 0 to 5 are the exceptions, and TOP takes bits 11 to 13, which is why C3 stands apart at bit
// 14. 0x3041 has bits 0 and 6 set and 6 in the TOP field: "3041 (IE SF TOP=6)".
std::string StatusWordText(std::uint16_t statusWord) {
    std::vector<std::string> flags;
    for (int bit = 0; bit < 6; ++bit) {
        if (statusWord & (1u << bit)) flags.emplace_back(ExceptionFlagNames[bit]);
    }
    if (statusWord & 0x0040) flags.emplace_back("SF");
    if (statusWord & 0x0080) flags.emplace_back("ES");
    if (statusWord & 0x0100) flags.emplace_back("C0");
    if (statusWord & 0x0200) flags.emplace_back("C1");
    if (statusWord & 0x0400) flags.emplace_back("C2");
    if (statusWord & 0x4000) flags.emplace_back("C3");
    if (statusWord & 0x8000) flags.emplace_back("B");
    flags.push_back("TOP=" + std::to_string((statusWord >> 11) & 7));
    return Hex(statusWord, 4) + " (" + Joined(flags, " ") + ")";
}

// Takes the full tag word with two bits per register, where 3 means empty: 0x3FFF gives 1 and
// 0xFFFF gives 0. A count does not depend on which register is the top, so no status word is
// needed.
int FullRegisterCount(std::uint16_t tagWord) {
    int full = 0;
    for (int physical = 0; physical < 8; ++physical) {
        if (((tagWord >> (2 * physical)) & 3) != 3) ++full;
    }
    return full;
}

std::string TagWordText(std::uint16_t tagWord, std::uint16_t statusWord) {
    static const char* const Kinds[] = {"valid", "zero", "special", "empty"};
    const int top = (statusWord >> 11) & 7;
    std::vector<std::string> registers;
    for (int st = 0; st < 8; ++st) {
        // Tags go by physical register, and ST(i) is physical register (TOP + i) mod 8. In 0x3FFF
        // register 7 alone is in use: with TOP=7 it is told as ST(0), with TOP=6 as ST(1).
        const unsigned kind = (tagWord >> (2 * ((top + st) % 8))) & 3;
        if (kind != 3) registers.push_back("ST(" + std::to_string(st) + ") " + Kinds[kind]);
    }
    return Hex(tagWord, 4) + " (" + (registers.empty() ? std::string("all empty") : Joined(registers, ", ")) + ")";
}

// A set mask bit silences its exception, so the clear ones are listed, as unmasked. 0x1D84 has
// flag bit 2 set and mask bit 9 clear: "00001D84 (flags ZE; unmasked ZE; rounding nearest)".
std::string MxcsrText(std::uint32_t mxcsr) {
    std::vector<std::string> flags, masks;
    for (int bit = 0; bit < 6; ++bit) {
        if (mxcsr & (1u << bit)) flags.emplace_back(ExceptionFlagNames[bit]);
        if (!(mxcsr & (1u << (bit + 7)))) masks.emplace_back(ExceptionFlagNames[bit]);
    }
    // Indexed by the rounding field, bits 13 and 14, so the order is fixed: 0x7F80 has 3 there and
    // reads "toward zero".
    static const char* const Roundings[] = {"nearest", "down", "up", "toward zero"};
    std::string text = Hex(mxcsr, 8) + " (flags " + (flags.empty() ? "none" : Joined(flags, " ")) + "; unmasked " +
                       (masks.empty() ? "none" : Joined(masks, " ")) + "; rounding " + Roundings[(mxcsr >> 13) & 3];
    if (mxcsr & 0x8000) text += "; FTZ";
    // Bit 6 lies between the flags and the masks, which is why the mask of flag n is bit n + 7 and
    // not n + 6.
    if (mxcsr & 0x0040) text += "; DAZ";
    return text + ")";
}

}  // namespace ostravine
