// Thread priority as the calling thread's own nice value.
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

constexpr int MostFavourableNice = -20;
// The highest priority of a class lies two steps above its normal one.
constexpr int StepsAboveNormal = 2;

[[noreturn]] void RaiseFailed() { throw MessageError("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed"); }

bool ReadNice(int& nice) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (value == -1 && errno != 0) return false;
    nice = value;
    return true;
}

// The class's normal priority is the nice value the program was started
// with, taken from the main thread before main() runs; threads inherit it.
int ReadStartNice() {
    int nice = 0;
    return ReadNice(nice) ? nice : 0;
}

const int StartNice = ReadStartNice();

int HighestNice() {
    const int highest = StartNice - StepsAboveNormal;
    return highest < MostFavourableNice ? MostFavourableNice : highest;
}

}  // namespace

PriorityRaise RaiseThreadPriorityToHighest() {
    int current = 0;
    if (!ReadNice(current)) RaiseFailed();
    if (current <= HighestNice()) return PriorityRaise::Raised;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), HighestNice()) != 0) {
        if (errno == EACCES || errno == EPERM) return PriorityRaise::NotPermitted;
        RaiseFailed();
    }
    return PriorityRaise::Raised;
}

bool ThreadPriorityIsHighest() {
    int current = 0;
    return ReadNice(current) && current <= HighestNice();
}

}  // namespace ostravine
