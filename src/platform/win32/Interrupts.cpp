// Interrupts as console control events.
#include "platform/Interrupts.h"

#include <cstdio>
#include <windows.h>

namespace ostravine {

namespace {

std::atomic<bool> Requested{false};
std::atomic<long> First{-1};  // the event of the first interrupt
std::atomic<bool> Ending{false};
std::atomic<int> Deferring{0};

[[noreturn]] void End() {
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    for (;;) {
    }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD event) {
    long none = -1;
    if (First.compare_exchange_strong(none, static_cast<long>(event))) {
        Requested.store(true);
    } else {
        Ending.store(true);
        if (Deferring.load() == 0) End();
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the console, logging off, shutting down: the system ends the
    // process once this returns, or a few seconds later; the run has until
    // then to keep what it finished and end by itself.
    for (int waited = 0; waited < 90; ++waited) Sleep(50);
    return FALSE;
}

}  // namespace

void CatchInterrupts() {
    static const bool installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
    (void)installed;
}

const std::atomic<bool>& InterruptRequested() { return Requested; }

std::string InterruptName() {
    switch (First.load()) {
        case -1: return {};
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        case CTRL_CLOSE_EVENT: return "closing the console";
        case CTRL_LOGOFF_EVENT: return "logging off";
        case CTRL_SHUTDOWN_EVENT: return "shutting down";
        default: return "console event " + std::to_string(First.load());
    }
}

void EndAsInterrupted() {
    std::fflush(nullptr);
    End();
}

InterruptsDeferred::InterruptsDeferred() : saved_{} {
    Deferring.fetch_add(1);
    // A second interrupt before this: nothing has been written yet.
    if (Ending.load()) End();
}

InterruptsDeferred::~InterruptsDeferred() {
    if (Deferring.fetch_sub(1) == 1 && Ending.load()) End();
}

}  // namespace ostravine
