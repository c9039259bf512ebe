// Thread priority with SetThreadPriority on the calling thread.
#include "platform/ThreadPriority.h"

#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

[[noreturn]] void RaiseFailed() { throw MessageError("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"); }

}  // namespace

PriorityRaise RaiseThreadPriorityToHighest() {
    const int current = GetThreadPriority(GetCurrentThread());
    // The error value is a very large integer that would pass the next comparison, so it must be
    // tested first.
    if (current == THREAD_PRIORITY_ERROR_RETURN) RaiseFailed();
    // A thread already above the highest normal level is left there rather than lowered.
    if (current >= THREAD_PRIORITY_HIGHEST) return PriorityRaise::Raised;
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
        // A refusal for lack of rights is returned as a result; other failures throw.
        if (GetLastError() == ERROR_ACCESS_DENIED) return PriorityRaise::NotPermitted;
        RaiseFailed();
    }
    return PriorityRaise::Raised;
}

bool ThreadPriorityIsHighest() {
    const int current = GetThreadPriority(GetCurrentThread());
    // A failed query counts as not highest, without throwing.
    return current != THREAD_PRIORITY_ERROR_RETURN && current >= THREAD_PRIORITY_HIGHEST;
}

}  // namespace ostravine
