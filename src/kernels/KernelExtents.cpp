/*
 * Finds the kernel that starts at an address, or the one whose body holds it, by searching the
 * extent table linked into the program, then the tables added from loaded files, then a registry
 * of named kernels. Table rows carry no names, so a name is looked up separately by entry address,
 * first in the linked name records and then in the registry. A mutex guards the registry, but not
 * the list of loaded tables, which must therefore be complete before other threads search it.
 */
#include "kernels/KernelExtents.h"

#include <cstdio>
#include <mutex>
#include <span>
#include <vector>

namespace {

// End is one past the last byte of the body, so End - Start is its length.
struct ExtentRecord {
    const unsigned char* Start;
    const unsigned char* End;
};
// Tables are read in place as arrays of this struct; an added field or padding would shift every
// row after the first.
static_assert(sizeof(ExtentRecord) == ostravine::KernelExtentRowBytes);

struct NameRecord {
    const unsigned char* Start;
    const char* Name;
};

// The tables of the candidate files loaded at start.
std::vector<std::span<const ExtentRecord>>& LoadedTables() {
    // The spans do not own their rows: the memory of an added table must stay mapped for as long
    // as lookups run.
    static std::vector<std::span<const ExtentRecord>> tables;
    return tables;
}

struct RegisteredKernel {
    std::uintptr_t Entry;
    std::uintptr_t Bytes;
    std::string Name;
};

// Not recursive, and NameOf takes it itself, so no caller may hold it while calling NameOf.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

std::vector<RegisteredKernel>& Registered() {
    static std::vector<RegisteredKernel> kernels;
    return kernels;
}

}  // namespace

#if defined(_WIN32)
// The kernels' records lie in .data$ostravine_kernel_extents_b and
// .data$ostravine_kernel_names_b, which the linker sorts between these
// labels. They reach the code through an empty asm: declared as arrays,
// each pair would be two unrelated objects to the compiler, which may then
// take the end of one as never reached from the other and run the search
// past it.
asm(".section .data$ostravine_kernel_extents_a, \"dw\"\n"
    "ostravine_kernel_extents_start:\n"
    ".section .data$ostravine_kernel_extents_z, \"dw\"\n"
    "ostravine_kernel_extents_stop:\n"
    ".section .data$ostravine_kernel_names_a, \"dw\"\n"
    "ostravine_kernel_names_start:\n"
    ".section .data$ostravine_kernel_names_z, \"dw\"\n"
    "ostravine_kernel_names_stop:\n"
    ".text\n");
extern const ExtentRecord ExtentsStartLabel[] asm("ostravine_kernel_extents_start");
extern const ExtentRecord ExtentsStopLabel[] asm("ostravine_kernel_extents_stop");
extern const NameRecord NamesStartLabel[] asm("ostravine_kernel_names_start");
extern const NameRecord NamesStopLabel[] asm("ostravine_kernel_names_stop");
namespace {
template <class Record>
const Record* Opaque(const Record* label) {
    // Emits no instruction, but "+r" says the register may have changed, so the compiler forgets
    // which array the pointer came from.
    asm("" : "+r"(label));
    return label;
}
}  // namespace
// The same four names that the other branch declares, so the searches below are written once for
// both platforms.
#define __start_ostravine_kernel_extents Opaque(ExtentsStartLabel)
#define __stop_ostravine_kernel_extents Opaque(ExtentsStopLabel)
#define __start_ostravine_kernel_names Opaque(NamesStartLabel)
#define __stop_ostravine_kernel_names Opaque(NamesStopLabel)
#else
// The linker bounds a section whose name is an identifier with these two.
extern "C" {
// Weak, so a program without such a section still links and finds null here; OwnTable and NameOf
// test for that before reading a row.
extern const ExtentRecord __start_ostravine_kernel_extents[] __attribute__((weak));
extern const ExtentRecord __stop_ostravine_kernel_extents[] __attribute__((weak));
extern const NameRecord __start_ostravine_kernel_names[] __attribute__((weak));
extern const NameRecord __stop_ostravine_kernel_names[] __attribute__((weak));
}
#endif

namespace ostravine {

namespace {

std::span<const ExtentRecord> OwnTable() {
    if (__start_ostravine_kernel_extents == nullptr) return {};
    return {__start_ostravine_kernel_extents, __stop_ostravine_kernel_extents};
}

// Matches the entry address exactly; an address further inside a body is not found here.
std::optional<KernelExtent> FindIn(std::span<const ExtentRecord> table, const unsigned char* wanted) {
    for (const ExtentRecord& record : table) {
        if (record.Start == wanted) {
            return KernelExtent{reinterpret_cast<std::uintptr_t>(record.Start),
                                static_cast<std::uintptr_t>(record.End - record.Start)};
        }
    }
    return std::nullopt;
}

// A bare RET is one byte: its entry is in it.
bool Holds(std::uintptr_t start, std::uintptr_t bytes, std::uintptr_t address) {
    // With start 0x1000 and 0x20 bytes the last address held is 0x101F; with 0 bytes only 0x1000
    // itself is held.
    return address >= start && address < start + (bytes == 0 ? 1 : bytes);
}

std::string NameOf(std::uintptr_t entry) {
    if (__start_ostravine_kernel_names != nullptr) {
        for (const NameRecord* record = __start_ostravine_kernel_names; record < __stop_ostravine_kernel_names;
             ++record) {
            if (reinterpret_cast<std::uintptr_t>(record->Start) == entry) return record->Name;
        }
    }
    // The linked names are constant and were read without the lock; only the registry can grow
    // while other threads search.
    const std::lock_guard<std::mutex> held(RegistryLock());
    for (const RegisteredKernel& kernel : Registered()) {
        if (kernel.Entry == entry) return kernel.Name;
    }
    return {};
}

}  // namespace

std::optional<KernelExtent> FindKernelExtent(const void* entry) {
    const auto* wanted = static_cast<const unsigned char*>(entry);
    if (std::optional<KernelExtent> found = FindIn(OwnTable(), wanted)) return found;
    for (const std::span<const ExtentRecord>& table : LoadedTables()) {
        if (std::optional<KernelExtent> found = FindIn(table, wanted)) return found;
    }
    const std::lock_guard<std::mutex> held(RegistryLock());
    for (const RegisteredKernel& kernel : Registered()) {
        if (kernel.Entry == reinterpret_cast<std::uintptr_t>(wanted)) return KernelExtent{kernel.Entry, kernel.Bytes};
    }
    return std::nullopt;
}

void AddKernelExtentTable(const void* table, std::size_t bytes) {
    // The division drops an incomplete last row: with 16-byte rows, 40 bytes give 2 rows.
    LoadedTables().emplace_back(static_cast<const ExtentRecord*>(table), bytes / sizeof(ExtentRecord));
}

void RegisterKernelExtent(const void* entry, std::uintptr_t bytes, const std::string& name) {
    const std::lock_guard<std::mutex> held(RegistryLock());
    // Nothing checks for an entry registered before; lookups return the earliest match, so a
    // second registration of the same entry has no effect on them.
    Registered().push_back({reinterpret_cast<std::uintptr_t>(entry), bytes, name});
}

std::optional<KernelAt> FindKernelContaining(std::uintptr_t address) {
    // Copies the spans, not the rows, so that one loop covers the linked table and the loaded
    // ones.
    std::vector<std::span<const ExtentRecord>> tables{OwnTable()};
    for (const std::span<const ExtentRecord>& table : LoadedTables()) tables.push_back(table);
    for (const std::span<const ExtentRecord>& table : tables) {
        for (const ExtentRecord& record : table) {
            const auto start = reinterpret_cast<std::uintptr_t>(record.Start);
            const auto bytes = static_cast<std::uintptr_t>(record.End - record.Start);
            // NameOf locks the registry, which is why this loop must run before the lock below is
            // taken.
            if (Holds(start, bytes, address))
                return KernelAt{NameOf(start), KernelExtent{start, bytes}, address - start};
        }
    }
    const std::lock_guard<std::mutex> held(RegistryLock());
    for (const RegisteredKernel& kernel : Registered()) {
        if (Holds(kernel.Entry, kernel.Bytes, address)) {
            return KernelAt{kernel.Name, KernelExtent{kernel.Entry, kernel.Bytes}, address - kernel.Entry};
        }
    }
    return std::nullopt;
}

std::string InstructionPlace(std::uintptr_t address) {
    char text[64];
    if (const std::optional<KernelAt> kernel = FindKernelContaining(address)) {
        std::snprintf(text, sizeof text, "+0x%llX", static_cast<unsigned long long>(kernel->Offset));
        if (!kernel->Name.empty()) return kernel->Name + text;
        char entry[32];
        // Two digits per pointer byte, zero-padded: 8 digits in a 32-bit program, 16 in a 64-bit
        // one. A nameless kernel reads like "kernel at 00401A00+0x2C".
        std::snprintf(entry, sizeof entry, "kernel at %0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(kernel->Extent.Entry));
        return entry + std::string(text);
    }
    std::snprintf(text, sizeof text, "address %0*llX", static_cast<int>(2 * sizeof(void*)),
                  static_cast<unsigned long long>(address));
    return text;
}

}  // namespace ostravine
