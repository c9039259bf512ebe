// Executable copies with VirtualAlloc and VirtualProtect.
#include "platform/ExecutableMemory.h"

#include <cstring>
#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

// The pages are writable during the copy and executable only afterwards, never both at once. The
// members are set last, when nothing more can fail.
ExecutableMemory::ExecutableMemory(const void* code, std::size_t bytes) {
    void* memory = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw MessageError("No memory for a copied body");
    std::memcpy(memory, code, bytes);
    DWORD old = 0;
    // The flush keeps the processor from running stale instructions cached for these addresses.
    if (!VirtualProtect(memory, bytes, PAGE_EXECUTE_READ, &old) ||
        !FlushInstructionCache(GetCurrentProcess(), memory, bytes)) {
        // The destructor does not run for a constructor that throws, so the pages are released
        // here.
        VirtualFree(memory, 0, MEM_RELEASE);
        throw MessageError("No memory for a copied body");
    }
    memory_ = memory;
    mapped_ = bytes;
}

ExecutableMemory::~ExecutableMemory() { VirtualFree(memory_, 0, MEM_RELEASE); }

}  // namespace ostravine
