// The call area of a thread on Windows: the state a direct candidate call lands with.
#include "platform/CallArea.h"

namespace ostravine {

// Without the trampoline nothing reads the candidate stack, the canary or a
// watchdog timer; the area only keeps the control word and MXCSR that
// LandWith gives the direct calls.
CallArea& ThisThreadsCallArea() {
    thread_local CallArea area{};
    return area;
}

void RefillCallerFrame(CallArea&) {}

CallWatch::CallWatch() : area_(ThisThreadsCallArea()) {}

CallWatch::~CallWatch() = default;

}  // namespace ostravine
