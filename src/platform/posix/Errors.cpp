// The operating-system error from errno and strerror.
#include "platform/Errors.h"

#include <cerrno>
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

}  // namespace

OsError::OsError(int errorCode) : MessageError(OsErrorMessage(errorCode)), code_(errorCode) {}

void RaiseOsError(int errorCode) { throw OsError(errorCode); }

void RaiseLastOsError() { RaiseOsError(errno); }

}  // namespace ostravine
