// Turns processor faults raised inside a piece of work into HardwareFault.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/Errors.h"
#include "platform/Fpu.h"

namespace ostravine {

// While a guard lives on a thread, SIGFPE, SIGSEGV, SIGBUS and SIGILL raised
// by an instruction of that thread are thrown as HardwareFault from the
// faulting instruction. Outside any guard, and when sent by another process
// or by raise(), those signals keep their default effect. A guard costs a
// few instructions to set up and nothing per call of the work it covers, so
// it is placed around a whole validation or benchmark.
class FaultGuard {
public:
    FaultGuard();
    ~FaultGuard();
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;

    // x87 reinitialised with DefaultControlWord, MXCSR (where the processor
    // has one) back to its value when the guard was made.
    void RestoreProcessorState() const;

private:
    std::uint32_t savedMxcsr_;
};

// Installs the handlers of the guarded signals and of the watchdog once per
// process. Inside a candidate call (the thread's CallArea not idle) a fault
// or a stalled watchdog lands in the trampoline instead of throwing.
void EnsureFaultHandlers();
// The real-time signal the watchdog timer sends to its thread.
int WatchdogSignal();

// Runs work() under a guard. A fault anywhere inside, including a pending
// x87 exception that only the final FWAIT delivers, leaves as HardwareFault
// after the processor state has been restored.
template <class Work>
decltype(auto) RunGuarded(Work&& work) {
    FaultGuard guard;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            WaitFpu();
        } else {
            decltype(auto) result = work();
            WaitFpu();
            return result;
        }
    } catch (const HardwareFault&) {
        guard.RestoreProcessorState();
        throw;
    }
}

}  // namespace ostravine
