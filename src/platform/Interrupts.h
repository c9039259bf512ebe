// A batch run stopped from outside: SIGTERM, SIGINT and SIGHUP; on Windows
// Ctrl+C, Ctrl+Break and closing the console.
#pragma once

#include <atomic>
#include <string>

namespace ostravine {

// From here on, the first interrupt only sets InterruptRequested(), for the
// run to stop at its next candidate boundary as at a cancel and keep what
// it finished; a second one ends the program at once, as it would have
// ended without this, but never inside an InterruptsDeferred. The handler
// touches nothing but lock-free atomics. Calling it again changes nothing.
void CatchInterrupts();

// Set by the first interrupt caught; never cleared.
const std::atomic<bool>& InterruptRequested();

// The first interrupt caught, as the user knows it ("SIGTERM", "Ctrl+C");
// empty while none came.
std::string InterruptName();

// Ends the program as the first interrupt would have ended it without
// CatchInterrupts, the standard streams flushed first: on POSIX systems by
// that signal with its default action (a shell sees 128 + its number), on
// Windows with STATUS_CONTROL_C_EXIT.
[[noreturn]] void EndAsInterrupted();

// While one lives, no interrupt ends the program: on the thread that made
// it, the three signals wait (so that their default action cannot cut a
// write short either), and a second interrupt caught on another thread
// ends the program only when the last InterruptsDeferred goes. Made around
// writes that must land whole or not at all.
class InterruptsDeferred {
public:
    InterruptsDeferred();
    ~InterruptsDeferred();
    InterruptsDeferred(const InterruptsDeferred&) = delete;
    InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;

private:
    // The thread's signal mask from before, where the system has one.
    alignas(8) unsigned char saved_[128];
};

}  // namespace ostravine
