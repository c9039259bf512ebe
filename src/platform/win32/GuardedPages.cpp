// Guard pages with VirtualProtect; the read-only view shares its pages with
// the writable one through a section backed by the paging file.
#include "platform/GuardedPages.h"

#include <atomic>
#include <cstdint>
#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// Expects one guard page, size bytes and another guard page. The size must be a whole number of
// pages, or the second guard would also cover the end of the usable bytes. With 4096-byte pages
// and a size of 8192, the guards start at offsets 0 and 12288.
void ProtectGuardPages(void* mapping, std::size_t size) {
    const std::size_t page = GuardedPages::PageSize();
    auto* const start = static_cast<unsigned char*>(mapping);
    DWORD old = 0;
    if (!VirtualProtect(start, page, PAGE_NOACCESS, &old) ||
        !VirtualProtect(start + page + size, page, PAGE_NOACCESS, &old)) {
        RaiseLastOsError();
    }
}

// Closes the section once both views map it; the views keep it alive.
class Section {
public:
    // The size is passed as two 32-bit halves. It is widened before the shift because shifting a
    // 32-bit size_t by 32 is undefined.
    explicit Section(std::size_t bytes)
        : handle_(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                     static_cast<DWORD>(static_cast<unsigned long long>(bytes) >> 32),
                                     static_cast<DWORD>(bytes & 0xFFFFFFFFu), nullptr)) {
        // Throwing here means the destructor never sees a null handle.
        if (handle_ == nullptr) RaiseLastOsError();
    }
    ~Section() { CloseHandle(handle_); }
    // A copy would close the same handle twice.
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Where the fenced view goes. Win64: at a multiple of 4 GiB, so that a
// pointer into it cut to its low 32 bits (a candidate addressing through
// 32-bit registers) points into the first 64 KiB, which no process maps;
// Windows and Wine would otherwise hand out addresses below 4 GiB, where
// such a pointer may well work. A place taken by another mapping is skipped
// (place returns null there); after 8 TiB, or for a mapping of 4 GiB or
// more, the system chooses.
template <class Place>
void* PlaceFenced(std::size_t whole, Place place) {
#if defined(_WIN64)
    constexpr std::uint64_t Slot = std::uint64_t{1} << 32;
    constexpr unsigned Slots = 2047;
    // Round after round the next free slots, so that a run does not try
    // every slot it holds again.
    static std::atomic<unsigned> next{0};
    if (whole < Slot) {
        for (unsigned tried = 0; tried < Slots; ++tried) {
            const unsigned slot = 1 + (next.fetch_add(1, std::memory_order_relaxed) % Slots);
            if (void* const placed = place(reinterpret_cast<void*>(slot * Slot))) return placed;
        }
    }
#else
    (void)whole;
#endif
    return place(nullptr);
}

}  // namespace

std::size_t GuardedPages::PageSize() noexcept {
    static const std::size_t size = [] {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

GuardedPages::GuardedPages(std::size_t bytes, Access access) {
    const std::size_t page = PageSize();
    size_ = bytes == 0 ? page : (bytes + page - 1) / page * page;
    const std::size_t whole = size_ + 2 * page;
    if (access == Access::ReadWrite) {
        guardedMapping_ = PlaceFenced(
            whole, [whole](void* at) { return VirtualAlloc(at, whole, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); });
        if (guardedMapping_ == nullptr) RaiseLastOsError();
        guardedMappingSize_ = whole;
        try {
            ProtectGuardPages(guardedMapping_, size_);
        } catch (...) {
            VirtualFree(guardedMapping_, 0, MEM_RELEASE);
            throw;
        }
        guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
        writable_ = guarded_;
        return;
    }
    // Both views map the guard pages too (a view starts at the section's
    // start); only the guarded one has them made inaccessible.
    const Section section(whole);
    guardedMapping_ = PlaceFenced(
        whole, [&section, whole](void* at) { return MapViewOfFileEx(section.Get(), FILE_MAP_READ, 0, 0, whole, at); });
    if (guardedMapping_ == nullptr) RaiseLastOsError();
    writableMapping_ = MapViewOfFile(section.Get(), FILE_MAP_WRITE, 0, 0, whole);
    if (writableMapping_ == nullptr) {
        const DWORD error = GetLastError();
        UnmapViewOfFile(guardedMapping_);
        RaiseOsError(static_cast<int>(error));
    }
    try {
        ProtectGuardPages(guardedMapping_, size_);
    } catch (...) {
        UnmapViewOfFile(writableMapping_);
        UnmapViewOfFile(guardedMapping_);
        throw;
    }
    guardedMappingSize_ = whole;
    writableMappingSize_ = whole;
    guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
    writable_ = static_cast<unsigned char*>(writableMapping_) + page;
}

GuardedPages::~GuardedPages() {
    // Only the read-only case assigns a second mapping, so it tells views, which are unmapped,
    // from a plain allocation, which is released.
    if (writableMapping_ != nullptr) {
        UnmapViewOfFile(writableMapping_);
        UnmapViewOfFile(guardedMapping_);
    } else if (guardedMapping_ != nullptr) {
        VirtualFree(guardedMapping_, 0, MEM_RELEASE);
    }
}

}  // namespace ostravine
