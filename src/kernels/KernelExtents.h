// Where a kernel's body lies: its entry address and length, from the table
// that KERNEL_END fills, and its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ostravine {

inline constexpr std::uintptr_t CacheLineBytes = 64;

struct KernelExtent {
    std::uintptr_t Entry;
    std::uintptr_t Bytes;

    std::uintptr_t EntryModuloLine() const { return Entry % CacheLineBytes; }
    // Whether the first and the last byte of the body lie in different lines.
    bool CrossesLine() const { return Bytes > 0 && Entry / CacheLineBytes != (Entry + Bytes - 1) / CacheLineBytes; }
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

// Names a kernel that the linked table of names does not hold (one of a
// loaded file), with its extent. The name is copied. Safe from any thread.
void RegisterKernelExtent(const void* entry, std::uintptr_t bytes, const std::string& name);

// The kernel whose body holds the address, with its name (empty when none
// was recorded); none outside every kernel.
struct KernelAt {
    std::string Name;
    KernelExtent Extent;
    std::uintptr_t Offset;
};
std::optional<KernelAt> FindKernelContaining(std::uintptr_t address);

// "RectSub_WAZ_IA32_Double+0x1C" inside a kernel, else "address 00401A2C".
std::string InstructionPlace(std::uintptr_t address);

}  // namespace ostravine
