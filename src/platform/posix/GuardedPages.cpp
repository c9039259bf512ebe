// Guard pages with mmap; the read-only view shares its pages with the
// writable one through an anonymous memory file.
#include "platform/GuardedPages.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/Errors.h"

namespace ostravine {

namespace {

// Closes the memory file once both views map it.
class MemoryFile {
public:
    explicit MemoryFile(std::size_t bytes) : fd_(::memfd_create("ostravine-guarded", MFD_CLOEXEC)) {
        if (fd_ < 0) RaiseLastOsError();
        if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
            // errno is kept before close can overwrite it. The descriptor has to be closed by hand
            // because a constructor that throws never reaches its destructor.
            const int error = errno;
            ::close(fd_);
            RaiseOsError(error);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

// Reserves size + two guard pages inaccessible, then maps the usable pages
// into the middle; returns the reservation.
void* FencedMapping(std::size_t size, int protection, int fd) {
    const std::size_t page = GuardedPages::PageSize();
    void* reservation = ::mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reservation == MAP_FAILED) RaiseLastOsError();
    void* const middle = static_cast<unsigned char*>(reservation) + page;
    // MAP_FIXED replaces the middle of the reservation in place, so one inaccessible page stays on
    // either side. A file is mapped shared so that writes made through another mapping of it show
    // here; a private mapping would not promise that.
    const int flags = MAP_FIXED | (fd >= 0 ? MAP_SHARED : MAP_PRIVATE | MAP_ANONYMOUS);
    if (::mmap(middle, size, protection, flags, fd, 0) == MAP_FAILED) {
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
    // Rounded up to whole pages, and at least one, since mmap refuses a length of zero. With
    // 4096-byte pages, 5000 bytes give (5000 + 4095) / 4096 * 4096 = 8192, so an overrun faults
    // only past the rounded end.
    size_ = bytes == 0 ? page : (bytes + page - 1) / page * page;
    if (access == Access::ReadWrite) {
        guardedMapping_ = FencedMapping(size_, PROT_READ | PROT_WRITE, -1);
        guardedMappingSize_ = size_ + 2 * page;
        guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
        // Both pointers name the same pages here; there is no second mapping to release.
        writable_ = guarded_;
        return;
    }
    const MemoryFile file(size_);
    guardedMapping_ = FencedMapping(size_, PROT_READ, file.Fd());
    guardedMappingSize_ = size_ + 2 * page;
    guarded_ = static_cast<unsigned char*>(guardedMapping_) + page;
    writableMapping_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, file.Fd(), 0);
    if (writableMapping_ == MAP_FAILED) {
        // The destructor does not run when this constructor throws, so the first view is unmapped
        // here; the memory file closes itself.
        const int error = errno;
        ::munmap(guardedMapping_, guardedMappingSize_);
        RaiseOsError(error);
    }
    writableMappingSize_ = size_;
    writable_ = static_cast<unsigned char*>(writableMapping_);
}

GuardedPages::~GuardedPages() {
    if (writableMapping_ != nullptr) ::munmap(writableMapping_, writableMappingSize_);
    // The size includes both guard pages, so one call releases the whole reservation.
    if (guardedMapping_ != nullptr) ::munmap(guardedMapping_, guardedMappingSize_);
}

}  // namespace ostravine
