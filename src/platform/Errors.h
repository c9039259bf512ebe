// The exception classes of the system: a plain message, an operating-system
// error and a hardware fault raised out of a candidate.
#pragma once

#include <stdexcept>
#include <string>

namespace ostravine {

// The general kind of failure that carries the system's message text.
class MessageError : public std::runtime_error {
public:
    explicit MessageError(const std::string& message) : std::runtime_error(message) {}
};

// A failed operating-system call: "System Error.  Code: %d." followed by a
// line break and the system's text, or "A call to an OS function failed"
// when there is no error code.
class OsError : public MessageError {
public:
    explicit OsError(int errorCode);
    int Code() const noexcept { return code_; }

private:
    int code_;
};

// Raises OsError for the current errno.
[[noreturn]] void RaiseLastOsError();
// Raises OsError for the given error code (an errno value).
[[noreturn]] void RaiseOsError(int errorCode);

// What kind of processor fault the guard caught, whatever the operating
// system calls it.
enum class FaultKind {
    FloatInvalidOperation,
    FloatZeroDivide,
    FloatOverflow,
    FloatUnderflow,
    FloatInexactResult,
    FloatSubscript,
    FloatOther,
    IntegerDivideByZero,
    IntegerOverflow,
    AccessViolation,
    BusError,
    MisalignedData,
    IllegalInstruction,
    PrivilegedInstruction,
    Other,
};

// The kind's text, as the fault's message begins.
const char* FaultKindText(FaultKind kind) noexcept;

// An x87 or SSE exception, as opposed to integer and memory faults.
constexpr bool IsFloatingPointKind(FaultKind kind) noexcept {
    return kind >= FaultKind::FloatInvalidOperation && kind <= FaultKind::FloatOther;
}

// A processor fault (x87 or SSE exception, bad memory access, illegal
// instruction) caught by the fault guard. The message is built without
// allocating, since it is formed inside a signal or exception handler.
class HardwareFault : public std::exception {
public:
    HardwareFault(FaultKind kind, const void* address) noexcept;
    const char* what() const noexcept override { return message_; }
    FaultKind Kind() const noexcept { return kind_; }
    const void* Address() const noexcept { return address_; }

private:
    FaultKind kind_;
    const void* address_;
    char message_[112];
};

}  // namespace ostravine
