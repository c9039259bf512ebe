#include "kernels/KernelExtents.h"

namespace {

struct ExtentRecord {
    const unsigned char* Start;
    const unsigned char* End;
};

}  // namespace

// The linker bounds a section whose name is an identifier with these two.
extern "C" {
extern const ExtentRecord __start_ostravine_kernel_extents[] __attribute__((weak));
extern const ExtentRecord __stop_ostravine_kernel_extents[] __attribute__((weak));
}

namespace ostravine {

std::optional<KernelExtent> FindKernelExtent(const void* entry) {
    const auto* wanted = static_cast<const unsigned char*>(entry);
    for (const ExtentRecord* record = __start_ostravine_kernel_extents;
         record != nullptr && record < __stop_ostravine_kernel_extents; ++record) {
        if (record->Start == wanted) {
            return KernelExtent{reinterpret_cast<std::uintptr_t>(record->Start),
                                static_cast<std::uintptr_t>(record->End - record->Start)};
        }
    }
    return std::nullopt;
}

}  // namespace ostravine
