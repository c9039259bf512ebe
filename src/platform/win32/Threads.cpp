// Affinity mask and pinned worker threads: CreateThread suspended,
// SetThreadAffinityMask, ResumeThread, WaitForMultipleObjects.
#include "platform/Threads.h"

#include <memory>
#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// The process's affinity mask as a list of processor numbers, ascending.
// A process lies in one processor group, of at most 64 processors.
std::vector<int> AllowedProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) RaiseLastOsError();
    std::vector<int> allowed;
    for (int cpu = 0; cpu < static_cast<int>(8 * sizeof(DWORD_PTR)); ++cpu) {
        if (process & (DWORD_PTR{1} << cpu)) allowed.push_back(cpu);
    }
    return allowed;
}

DWORD_PTR MaskOf(int cpu) { return DWORD_PTR{1} << cpu; }

// Shared by the caller and every worker: a worker that outlives the wait
// keeps it alive until it has written its slot.
struct PinnedRun {
    std::uint32_t (*work)();
    std::vector<std::uint32_t> slots;
};

struct WorkerStart {
    std::shared_ptr<PinnedRun> run;
    std::size_t index;
};

DWORD WINAPI PinnedWorker(LPVOID argument) {
    const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    start->run->slots[start->index] = start->run->work();
    return 0;
}

// Closes every handle on every way out; a thread still running goes on,
// unwaited for, as a detached one would.
class Handles {
public:
    ~Handles() {
        for (HANDLE handle : handles_) CloseHandle(handle);
    }
    void Add(HANDLE handle) { handles_.push_back(handle); }
    const std::vector<HANDLE>& All() const { return handles_; }

private:
    std::vector<HANDLE> handles_;
};

}  // namespace

std::uint32_t ProcessorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const std::size_t allowed = AllowedProcessors().size();
    // The affinity set, which is never larger than what the system reports.
    return static_cast<std::uint32_t>(allowed < info.dwNumberOfProcessors ? allowed : info.dwNumberOfProcessors);
}

int PinCallingThreadToCurrentProcessor() {
    const std::vector<int> allowed = AllowedProcessors();
    if (allowed.empty()) RaiseOsError(ERROR_INVALID_PARAMETER);
    DWORD_PTR all = 0;
    for (const int cpu : allowed) all |= MaskOf(cpu);
    // First free to go wherever the system places it now, so that a
    // processor that has become busy since the last pinning is left; a
    // thread that wakes from a sleep is placed on an idle one if any.
    if (SetThreadAffinityMask(GetCurrentThread(), all) == 0) RaiseLastOsError();
    Sleep(1);
    const int current = static_cast<int>(GetCurrentProcessorNumber());
    if ((all & MaskOf(current)) == 0) RaiseOsError(ERROR_INVALID_PARAMETER);
    if (SetThreadAffinityMask(GetCurrentThread(), MaskOf(current)) == 0) RaiseLastOsError();
    return current;
}

std::vector<std::uint32_t> RunPinnedOnEachProcessor(std::uint32_t count, std::uint32_t (*work)(),
                                                    std::chrono::milliseconds deadline) {
    const std::vector<int> allowed = AllowedProcessors();
    if (count > allowed.size() || count > MAXIMUM_WAIT_OBJECTS) RaiseOsError(ERROR_INVALID_PARAMETER);

    auto run = std::make_shared<PinnedRun>();
    run->work = work;
    run->slots.assign(count, 0);

    Handles threads;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto start = std::make_unique<WorkerStart>(WorkerStart{run, i});
        // Suspended, so that it is pinned before it first runs.
        HANDLE thread = CreateThread(nullptr, 0, PinnedWorker, start.get(), CREATE_SUSPENDED, nullptr);
        if (thread == nullptr) RaiseLastOsError();
        threads.Add(thread);
        if (SetThreadAffinityMask(thread, MaskOf(allowed[i])) == 0) {
            const DWORD error = GetLastError();
            // Never started: it must not run unpinned, and it owns nothing yet.
            TerminateThread(thread, 1);
            RaiseOsError(static_cast<int>(error));
        }
        if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
            const DWORD error = GetLastError();
            TerminateThread(thread, 1);
            RaiseOsError(static_cast<int>(error));
        }
        start.release();  // the worker owns it now
    }
    if (count == 0) return run->slots;
    const DWORD waited =
        WaitForMultipleObjects(count, threads.All().data(), TRUE, static_cast<DWORD>(deadline.count()));
    if (waited == WAIT_TIMEOUT) RaiseOsError(ERROR_TIMEOUT);
    if (waited == WAIT_FAILED) RaiseLastOsError();
    return run->slots;
}

}  // namespace ostravine
