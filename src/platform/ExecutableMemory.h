// Machine code made at run time, copied into pages that can run but never be written.
#pragma once

#include <cstddef>

namespace ostravine {

// A copy of code in pages of its own, readable and executable, never
// writable and executable at once. Throws MessageError("No memory for a
// copied body") when the pages cannot be had.
class ExecutableMemory {
public:
    ExecutableMemory(const void* code, std::size_t bytes);
    ~ExecutableMemory();
    ExecutableMemory(const ExecutableMemory&) = delete;
    ExecutableMemory& operator=(const ExecutableMemory&) = delete;

    const void* Entry() const noexcept { return memory_; }

private:
    void* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

}  // namespace ostravine
