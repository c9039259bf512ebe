// The hardware fault's message, the same on every operating system.
#include "platform/Errors.h"

#include <cstdint>
#include <cstring>

namespace ostravine {

namespace {

// Appends without allocating: this runs inside a signal or exception handler.
void Append(char* buffer, std::size_t size, const char* text) {
    // The buffer must already hold a terminated string, since each call finds its end here and
    // continues from there.
    std::size_t used = std::strlen(buffer);
    // One byte stays reserved for the terminator, so text that does not fit is cut: a 112-byte
    // buffer takes at most 111 characters.
    while (*text != '\0' && used + 1 < size) {
        buffer[used++] = *text++;
    }
    buffer[used] = '\0';
}

}  // namespace

// Returns string literals, which need no allocation and stay valid for the whole run.
const char* FaultKindText(FaultKind kind) noexcept {
    switch (kind) {
        case FaultKind::FloatInvalidOperation: return "Floating-point exception: invalid operation";
        case FaultKind::FloatZeroDivide: return "Floating-point exception: zero divide";
        case FaultKind::FloatOverflow: return "Floating-point exception: overflow";
        case FaultKind::FloatUnderflow: return "Floating-point exception: underflow";
        case FaultKind::FloatInexactResult: return "Floating-point exception: inexact result";
        case FaultKind::FloatSubscript: return "Floating-point exception: subscript out of range";
        case FaultKind::FloatOther: return "Floating-point exception";
        case FaultKind::IntegerDivideByZero: return "Integer divide by zero";
        case FaultKind::IntegerOverflow: return "Integer overflow";
        case FaultKind::AccessViolation: return "Access violation";
        case FaultKind::BusError: return "Bus error";
        case FaultKind::MisalignedData: return "Misaligned data";
        case FaultKind::IllegalInstruction: return "Illegal instruction";
        case FaultKind::PrivilegedInstruction: return "Privileged instruction";
        case FaultKind::Other: break;
    }
    // Reached for Other and for a value outside the enumeration.
    return "Hardware exception";
}

HardwareFault::HardwareFault(FaultKind kind, const void* address) noexcept : kind_(kind), address_(address) {
    // Append measures the string before adding to it, so the uninitialised array needs a
    // terminator first.
    message_[0] = '\0';
    Append(message_, sizeof message_, FaultKindText(kind));
    Append(message_, sizeof message_, " at address ");
    char hex[2 * sizeof(void*) + 1];
    auto value = reinterpret_cast<std::uintptr_t>(address);
    // Fills from the last digit backwards, lowest four bits first, so leading zeros remain: with
    // 8-byte pointers 0x401A becomes 000000000000401A, with 4-byte ones 0000401A.
    for (int i = static_cast<int>(sizeof hex) - 2; i >= 0; --i) {
        hex[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    hex[sizeof hex - 1] = '\0';
    Append(message_, sizeof message_, hex);
}

}  // namespace ostravine
