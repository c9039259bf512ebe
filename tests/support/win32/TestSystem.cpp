/*
 * Answers the same questions as the POSIX side with Win32 calls, where a processor set is one bit
 * mask: Members and MaskOf convert between mask and list. The file lock is a named mutex.
 * HoldFileLock derives its name from the file's identity, and MutexHeld starts a thread that keeps
 * the mutex until the object is destroyed, with two events to order the steps between that thread
 * and the test.
 */
#include "TestSystem.h"

#include <cstdlib>
#include <thread>
#include <windows.h>

namespace ostravine::test {

namespace {

std::vector<std::uint32_t> Members(DWORD_PTR mask) {
    std::vector<std::uint32_t> cpus;
    // The mask has 64 bits in a 64-bit program and 32 in a 32-bit one. Mask 13 (binary 1101) gives
    // {0, 2, 3}.
    for (std::uint32_t cpu = 0; cpu < 8 * sizeof mask; ++cpu) {
        if (mask & (DWORD_PTR{1} << cpu)) cpus.push_back(cpu);
    }
    return cpus;
}

DWORD_PTR MaskOf(const std::vector<std::uint32_t>& processors) {
    DWORD_PTR mask = 0;
    // The one must be as wide as the mask, since a shift of a plain int cannot reach processor 32
    // and above. Each number must be below the mask's bit count; {0, 2} gives 5.
    for (const std::uint32_t cpu : processors) mask |= DWORD_PTR{1} << cpu;
    return mask;
}

}  // namespace

std::vector<std::uint32_t> ProcessProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return {};
    return Members(process);
}

// Windows has no query of a thread's mask: setting it gives the old one,
// which is put back at once.
std::vector<std::uint32_t> CallingThreadProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return {};
    // A thread's mask must lie within the process's, so the process's own mask is a valid one to
    // set for the moment. A result of 0 means the call failed and there is nothing to put back.
    const DWORD_PTR old = SetThreadAffinityMask(GetCurrentThread(), process);
    if (old == 0) return {};
    SetThreadAffinityMask(GetCurrentThread(), old);
    return Members(old);
}

std::uint32_t CurrentProcessor() { return GetCurrentProcessorNumber(); }

bool PinCallingThread(std::uint32_t processor) {
    // Success returns the thread's previous mask, which is not 0.
    return SetThreadAffinityMask(GetCurrentThread(), MaskOf({processor})) != 0;
}

bool SetProcessProcessors(const std::vector<std::uint32_t>& processors) {
    return SetProcessAffinityMask(GetCurrentProcess(), MaskOf(processors)) != 0;
}

void SetTestEnvironment(const char* name, const std::optional<std::string>& value) {
    // _putenv_s with an empty value removes the variable.
    _putenv_s(name, value ? value->c_str() : "");
}

std::string EndlessDeviceReason(const std::string&) { return "Not a regular file but a character device"; }

int InvalidArgumentErrorCode() { return ERROR_INVALID_PARAMETER; }
int TimedOutErrorCode() { return ERROR_TIMEOUT; }

namespace {

// The session mutex named by the file's volume and index, which every
// append to the file waits for. A mutex is its owning thread's, so a thread
// of its own holds it.
class MutexHeld final : public HeldFileLock {
public:
    explicit MutexHeld(std::string name) {
        // Both events are manual-reset and start unset. Once set they stay set, so it does not
        // matter whether the wait or the SetEvent comes first.
        taken_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        // The thread uses the members through this, so the object must stay at one address until
        // the join.
        holder_ = std::thread([this, name] {
            HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
            SetEvent(taken_);
            WaitForSingleObject(release_, INFINITE);
            // Only the owning thread can release a mutex, so the holder does it before it ends;
            // otherwise the mutex would be abandoned and the next waiter told so.
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        });
        WaitForSingleObject(taken_, INFINITE);
    }
    ~MutexHeld() override {
        SetEvent(release_);
        // The thread still uses the events until it ends, so the join comes before their handles
        // are closed.
        holder_.join();
        CloseHandle(taken_);
        CloseHandle(release_);
    }

private:
    HANDLE taken_ = nullptr;
    HANDLE release_ = nullptr;
    std::thread holder_;
};

}  // namespace

std::unique_ptr<HeldFileLock> HoldFileLock(const std::string& path) {
    // Access 0 is enough to query the file's identity, and sharing everything lets other handles
    // read, write or delete it meanwhile.
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return nullptr;
    char name[96];
    // Volume and index are the same for every path to one file. Volume 1A2B with index 2C ends the
    // name in 00001A2B.000000000000002C. The text must match the name used by the append exactly,
    // or the two would lock different mutexes.
    snprintf(name, sizeof name, "Local\\Ostravine.ResultFile.%08lX.%08lX%08lX", information.dwVolumeSerialNumber,
             information.nFileIndexHigh, information.nFileIndexLow);
    return std::make_unique<MutexHeld>(name);
}

unsigned long ProcessNumber() { return GetCurrentProcessId(); }

std::string HolderOfLocksHeldHere() { return "another process"; }

}  // namespace ostravine::test
