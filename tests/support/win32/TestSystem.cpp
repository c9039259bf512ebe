#include "TestSystem.h"

#include <cstdlib>
#include <windows.h>

namespace ostravine::test {

namespace {

std::vector<std::uint32_t> Members(DWORD_PTR mask) {
    std::vector<std::uint32_t> cpus;
    for (std::uint32_t cpu = 0; cpu < 8 * sizeof mask; ++cpu) {
        if (mask & (DWORD_PTR{1} << cpu)) cpus.push_back(cpu);
    }
    return cpus;
}

DWORD_PTR MaskOf(const std::vector<std::uint32_t>& processors) {
    DWORD_PTR mask = 0;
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
    const DWORD_PTR old = SetThreadAffinityMask(GetCurrentThread(), process);
    if (old == 0) return {};
    SetThreadAffinityMask(GetCurrentThread(), old);
    return Members(old);
}

std::uint32_t CurrentProcessor() { return GetCurrentProcessorNumber(); }

bool PinCallingThread(std::uint32_t processor) {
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

}  // namespace ostravine::test
