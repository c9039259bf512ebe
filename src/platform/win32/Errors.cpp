// The operating-system error from GetLastError and the system's own text.
#include "platform/Errors.h"

#include <cstdio>
#include <windows.h>

namespace ostravine {

namespace {

// Code 0 gets a fixed sentence and never reaches the system's message table. Code 5 gives "System
// Error.  Code: 5.", a line break and the system's text.
std::string OsErrorMessage(int errorCode) {
    if (errorCode == 0) {
        return "A call to an OS function failed";
    }
    char text[512] = {};
    // No insert arguments are passed, so inserts in the message must be ignored. On failure the
    // length is 0, and the message ends after the line break.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                       nullptr, static_cast<DWORD>(errorCode), 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    // The width flag turns the text's own line breaks into spaces, which can leave one at the end.
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' || reason.back() == '\n')) {
        reason.pop_back();
    }
    char head[64];
    std::snprintf(head, sizeof head, "System Error.  Code: %d.", errorCode);
    return std::string(head) + "\n" + reason;
}

}  // namespace

OsError::OsError(int errorCode) : MessageError(OsErrorMessage(errorCode)), code_(errorCode) {}

void RaiseOsError(int errorCode) { throw OsError(errorCode); }

// The error is read before anything else runs, since another system call could replace it.
void RaiseLastOsError() { RaiseOsError(static_cast<int>(GetLastError())); }

}  // namespace ostravine
