// The call area of a thread on Windows: its candidate stack, TLS slot and the watcher for calls that never return.
#include "platform/CallArea.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <windows.h>

#include "platform/Errors.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"
#include "platform/GuardedPages.h"

// The trampoline reads the area pointer at this offset from FS or GS: the
// thread's slot in the TLS array of its thread environment block.
extern "C" {
std::uint32_t OstravineCallAreaTebOffset = 0;
}

namespace ostravine {

// The watcher's step on one stalled thread (win32/FaultGuard.cpp).
void LandStalledThread(CallArea& area, std::uint64_t progress);

namespace {

// Set by the kernels' library, which holds the trampoline (PE has no weak
// reference for a program that links the platform layer alone).
std::uintptr_t landingAddress = 0;

// Windows delivers an exception on the faulting thread's own stack, so the
// candidate's stack holds, below what the candidate used, the exception
// record, the context and the dispatcher's frames as well.
constexpr std::size_t CandidateStackBytes = 64 * 1024;

#if defined(_WIN64)
constexpr std::uint32_t TebTlsSlots = 0x1480;
#else
constexpr std::uint32_t TebTlsSlots = 0xE10;
#endif
constexpr DWORD DirectTlsSlots = 64;  // beyond these the slots are not in the block itself

DWORD TheSlot() {
    static const DWORD slot = [] {
        const DWORD index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES) RaiseLastOsError();
        if (index >= DirectTlsSlots) RaiseOsError(ERROR_NO_MORE_ITEMS);
        OstravineCallAreaTebOffset = TebTlsSlots + index * static_cast<std::uint32_t>(sizeof(void*));
        return index;
    }();
    return slot;
}

// Every thread's area, for the watcher thread; never destroyed, so that the
// watcher may run while the program's statics go.
struct Watched {
    std::mutex lock;
    std::vector<CallArea*> areas;
    bool started = false;
};
Watched& TheWatched() {
    static Watched* const watched = new Watched;
    return *watched;
}

DWORD WINAPI WatchLoop(void*) {
    Watched& watched = TheWatched();
    for (;;) {
        Sleep(WatchdogTickMilliseconds);
        const std::lock_guard<std::mutex> hold(watched.lock);
        for (CallArea* area : watched.areas) {
            if (*static_cast<volatile int*>(&area->WatchDepth) <= 0) continue;
            const std::uint64_t progress = area->Progress;
            if (area->State == CALL_STATE_IDLE || progress != area->SeenProgress) {
                area->SeenProgress = progress;
                area->StalledTicks = 0;
                continue;
            }
            if (++area->StalledTicks < WatchdogStalledTicks) continue;
            area->StalledTicks = 0;
            LandStalledThread(*area, progress);
        }
    }
}

// The slot's value, read as the trampoline reads it.
CallArea* TheSlotsArea() {
    TheSlot();
    return CallAreaInThreadSlot();
}

class AreaOwner {
public:
    AreaOwner() : area_(std::make_unique<CallArea>()), stack_(CandidateStackBytes, GuardedPages::Access::ReadWrite) {
        CallArea& area = *area_;
        area.HasMxcsr = MxcsrAvailable() ? 1 : 0;
        area.LandingAddress = landingAddress;
        FillRegisterPatterns(area);
        // The guard page after the stack right above the return address and
        // Win64's home area.
        area.StackTop = reinterpret_cast<std::uintptr_t>(stack_.Guarded() + stack_.Size() - CALL_AREA_HOME_BYTES);
        HANDLE thread = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread,
                             THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION,
                             FALSE, 0)) {
            RaiseLastOsError();
        }
        area.Timer = thread;
        EnsureFaultHandlers();
        if (!TlsSetValue(TheSlot(), &area)) {
            CloseHandle(thread);
            RaiseLastOsError();
        }
        Watched& watched = TheWatched();
        const std::lock_guard<std::mutex> hold(watched.lock);
        watched.areas.push_back(&area);
    }
    ~AreaOwner() {
        // At the process's end the watcher may have been stopped holding
        // the lock: the area is then left to the end of the process.
        Watched& watched = TheWatched();
        int tries = 0;
        while (!watched.lock.try_lock()) {
            if (++tries == 200) {
                area_.release();
                return;
            }
            Sleep(1);
        }
        watched.areas.erase(std::remove(watched.areas.begin(), watched.areas.end(), area_.get()), watched.areas.end());
        watched.lock.unlock();
        TlsSetValue(TheSlot(), nullptr);
        CloseHandle(static_cast<HANDLE>(area_->Timer));
    }
    AreaOwner(const AreaOwner&) = delete;
    AreaOwner& operator=(const AreaOwner&) = delete;
    CallArea& Area() { return *area_; }

private:
    std::unique_ptr<CallArea> area_;
    GuardedPages stack_;
};

VOID WINAPI EndOwner(void* owner) { delete static_cast<AreaOwner*>(owner); }

}  // namespace

void SetCandidateLanding(void (*landing)()) { landingAddress = reinterpret_cast<std::uintptr_t>(landing); }

CallArea& ThisThreadsCallArea() {
    CallArea* area = TheSlotsArea();
    if (area != nullptr) return *area;
    // Not a thread_local object: MinGW may free a thread's thread_local
    // storage before the destructors of what it holds have run. A fiber
    // slot's callback ends the owner when the thread ends.
    static const DWORD ownerSlot = [] {
        const DWORD index = FlsAlloc(&EndOwner);
        if (index == FLS_OUT_OF_INDEXES) RaiseLastOsError();
        return index;
    }();
    auto owner = std::make_unique<AreaOwner>();
    if (!FlsSetValue(ownerSlot, owner.get())) RaiseLastOsError();
    return owner.release()->Area();
}

CallWatch::CallWatch() : area_(ThisThreadsCallArea()) {
    if (area_.WatchDepth > 0) {
        ++area_.WatchDepth;
        return;
    }
    Watched& watched = TheWatched();
    const std::lock_guard<std::mutex> hold(watched.lock);
    if (!watched.started) {
        const HANDLE watcher = CreateThread(nullptr, 64 * 1024, WatchLoop, nullptr, 0, nullptr);
        if (watcher == nullptr) RaiseLastOsError();
        CloseHandle(watcher);
        watched.started = true;
    }
    area_.SeenProgress = area_.Progress;
    area_.StalledTicks = 0;
    area_.WatchDepth = 1;
}

CallWatch::~CallWatch() {
    Watched& watched = TheWatched();
    const std::lock_guard<std::mutex> hold(watched.lock);
    --area_.WatchDepth;
}

}  // namespace ostravine
