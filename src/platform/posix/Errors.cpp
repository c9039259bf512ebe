// Messages of the operating-system error and of the hardware fault.
#include "platform/Errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace ostravine {

namespace {

std::string OsErrorMessage(int errorCode) {
    if (errorCode == 0) {
        return "A call to an OS function failed";
    }
    char text[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* reason = strerror_r(errorCode, text, sizeof text);
    char head[64];
    std::snprintf(head, sizeof head, "System Error.  Code: %d.", errorCode);
    return std::string(head) + "\n" + reason;
}

const char* FaultKind(int signal, int code) {
    switch (signal) {
    case SIGFPE:
        switch (code) {
        case FPE_FLTINV: return "Floating-point exception: invalid operation";
        case FPE_FLTDIV: return "Floating-point exception: zero divide";
        case FPE_FLTOVF: return "Floating-point exception: overflow";
        case FPE_FLTUND: return "Floating-point exception: underflow";
        case FPE_FLTRES: return "Floating-point exception: inexact result";
        case FPE_FLTSUB: return "Floating-point exception: subscript out of range";
        case FPE_INTDIV: return "Integer divide by zero";
        case FPE_INTOVF: return "Integer overflow";
        default: return "Floating-point exception";
        }
    case SIGSEGV: return "Access violation";
    case SIGBUS: return "Bus error";
    case SIGILL: return "Illegal instruction";
    default: return "Hardware exception";
    }
}

// Appends without allocating: this runs inside a signal handler.
void Append(char* buffer, std::size_t size, const char* text) {
    std::size_t used = std::strlen(buffer);
    while (*text != '\0' && used + 1 < size) {
        buffer[used++] = *text++;
    }
    buffer[used] = '\0';
}

}  // namespace

OsError::OsError(int errorCode) : MessageError(OsErrorMessage(errorCode)), code_(errorCode) {}

void RaiseOsError(int errorCode) { throw OsError(errorCode); }

void RaiseLastOsError() { RaiseOsError(errno); }

HardwareFault::HardwareFault(int signal, int code, const void* address) noexcept
    : signal_(signal), code_(code), address_(address) {
    message_[0] = '\0';
    Append(message_, sizeof message_, FaultKind(signal, code));
    Append(message_, sizeof message_, " at address ");
    char hex[2 * sizeof(void*) + 1];
    auto value = reinterpret_cast<std::uintptr_t>(address);
    for (int i = static_cast<int>(sizeof hex) - 2; i >= 0; --i) {
        hex[i] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    hex[sizeof hex - 1] = '\0';
    Append(message_, sizeof message_, hex);
}

}  // namespace ostravine
