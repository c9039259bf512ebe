// Guard pages with mmap; the read-only view shares its pages with the
// writable one, shared anonymous memory mapped a second time.
#include "platform/GuardedPages.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// Reserves size + two guard pages inaccessible, then maps the usable pages
// into the middle: fresh ones, or those of the shared mapping at `shared`
// once more (mremap with no old size maps the same pages again); returns
// the reservation. No file is made and given a size for the sharing, so a
// file-size limit (ulimit -f) cannot stop it with SIGXFSZ.
void* FencedMapping(std::size_t size, int protection, void* shared) {
    const std::size_t page = GuardedPages::PageSize();
    void* reservation = ::mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reservation == MAP_FAILED) RaiseLastOsError();
    void* const middle = static_cast<unsigned char*>(reservation) + page;
    const bool mapped =
        shared == nullptr
            ? ::mmap(middle, size, protection, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED
            : ::mremap(shared, 0, size, MREMAP_MAYMOVE | MREMAP_FIXED, middle) != MAP_FAILED &&
                  ::mprotect(middle, size, protection) == 0;
    if (!mapped) {
        const int error = errno;
        ::munmap(reservation, size + 2 * page);
        RaiseOsError(error);
    }
    return reservation;
}

}  // namespace

std::size_t GuardedPages::PageSize() noexcept {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

GuardedPages::GuardedPages(std::size_t bytes, Access access) {
    const std::size_t page = PageSize();
    size_ = bytes == 0 ? page : (bytes + page - 1) / page * page;
    if (access == Access::ReadWrite) {
        guardedMapping_ = FencedMapping(size_, PROT_READ | PROT_WRITE, nullptr);
        guardedMappingSize_ = size_ + 2 * page;
        guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
        writable_ = guarded_;
        return;
    }
    writableMapping_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (writableMapping_ == MAP_FAILED) {
        writableMapping_ = nullptr;
        RaiseLastOsError();
    }
    writableMappingSize_ = size_;
    writable_ = static_cast<unsigned char*>(writableMapping_);
    try {
        guardedMapping_ = FencedMapping(size_, PROT_READ, writableMapping_);
    } catch (...) {
        ::munmap(writableMapping_, writableMappingSize_);
        throw;
    }
    guardedMappingSize_ = size_ + 2 * page;
    guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
}

GuardedPages::~GuardedPages() {
    if (writableMapping_ != nullptr) ::munmap(writableMapping_, writableMappingSize_);
    // The size includes both guard pages, so one call releases the whole reservation.
    if (guardedMapping_ != nullptr) ::munmap(guardedMapping_, guardedMappingSize_);
}

}  // namespace ostravine
