#include "kernels/KernelExtents.h"

#include <span>
#include <vector>

namespace {

struct ExtentRecord {
    const unsigned char* Start;
    const unsigned char* End;
};
static_assert(sizeof(ExtentRecord) == ostravine::KernelExtentRowBytes);

// The tables of the candidate files loaded at start.
std::vector<std::span<const ExtentRecord>>& LoadedTables() {
    static std::vector<std::span<const ExtentRecord>> tables;
    return tables;
}

}  // namespace

// The linker bounds a section whose name is an identifier with these two.
extern "C" {
extern const ExtentRecord __start_ostravine_kernel_extents[] __attribute__((weak));
extern const ExtentRecord __stop_ostravine_kernel_extents[] __attribute__((weak));
}

namespace ostravine {

namespace {

std::optional<KernelExtent> FindIn(std::span<const ExtentRecord> table, const unsigned char* wanted) {
    for (const ExtentRecord& record : table) {
        if (record.Start == wanted) {
            return KernelExtent{reinterpret_cast<std::uintptr_t>(record.Start),
                                static_cast<std::uintptr_t>(record.End - record.Start)};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<KernelExtent> FindKernelExtent(const void* entry) {
    const auto* wanted = static_cast<const unsigned char*>(entry);
    if (__start_ostravine_kernel_extents != nullptr) {
        const std::span<const ExtentRecord> own(__start_ostravine_kernel_extents, __stop_ostravine_kernel_extents);
        if (std::optional<KernelExtent> found = FindIn(own, wanted)) return found;
    }
    for (const std::span<const ExtentRecord>& table : LoadedTables()) {
        if (std::optional<KernelExtent> found = FindIn(table, wanted)) return found;
    }
    return std::nullopt;
}

void AddKernelExtentTable(const void* table, std::size_t bytes) {
    LoadedTables().emplace_back(static_cast<const ExtentRecord*>(table), bytes / sizeof(ExtentRecord));
}

}  // namespace ostravine
