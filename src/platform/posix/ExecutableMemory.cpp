// Executable copies with mmap and mprotect.
#include "platform/ExecutableMemory.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

ExecutableMemory::ExecutableMemory(const void* code, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes map 8192. Zero bytes give length
    // 0, which mmap refuses, so the constructor throws.
    mapped_ = (bytes + page - 1) / page * page;
    void* memory = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw MessageError("No memory for a copied body");
    std::memcpy(memory, code, bytes);
    // Write access is dropped as execution is granted, so the copy must be complete by here.
    if (mprotect(memory, mapped_, PROT_READ | PROT_EXEC) != 0) {
        // A throwing constructor gets no destructor call, so the mapping is released by hand.
        munmap(memory, mapped_);
        throw MessageError("No memory for a copied body");
    }
    memory_ = memory;
}

// Any pointer into the copy dangles from here on.
ExecutableMemory::~ExecutableMemory() { munmap(memory_, mapped_); }

}  // namespace ostravine
