// Where a kernel's body lies: its entry address and length, from the table
// that KERNEL_END fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostravine {

inline constexpr std::uintptr_t CacheLineBytes = 64;

struct KernelExtent {
    std::uintptr_t Entry;
    std::uintptr_t Bytes;

    std::uintptr_t EntryModuloLine() const { return Entry % CacheLineBytes; }
    // Whether the first and the last byte of the body lie in different lines.
    bool CrossesLine() const {
        return Bytes > 0 && Entry / CacheLineBytes != (Entry + Bytes - 1) / CacheLineBytes;
    }
};

// The extent of the kernel that starts at entry; none for a routine that is
// not a kernel of ours or of a loaded candidate file.
std::optional<KernelExtent> FindKernelExtent(const void* entry);

// Adds the table that KERNEL_END filled in a loaded object, bytes long at
// table, to those searched. Only while the program starts, before any run.
void AddKernelExtentTable(const void* table, std::size_t bytes);

// The size of one row of such a table: entry and end address.
inline constexpr std::size_t KernelExtentRowBytes = 2 * sizeof(void*);

template <class Function>
std::optional<KernelExtent> KernelExtentOf(Function routine) {
    return FindKernelExtent(reinterpret_cast<const void*>(routine));
}

}  // namespace ostravine
