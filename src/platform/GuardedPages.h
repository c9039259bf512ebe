// Pages fenced by inaccessible guard pages, readable-only to the code they are handed to.
#pragma once

#include <cstddef>

namespace ostravine {

// A run of whole pages with an inaccessible page right before and right
// after it, so that any access beyond either end faults. For ReadOnly, the
// same memory is mapped twice: the guarded view, handed to code under test,
// cannot be written (a write faults), while the writable view lets its owner
// change the contents between calls without a system call, and every change
// shows at once in the guarded view. For ReadWrite both views are the same.
// Throws OsError when the memory cannot be had.
class GuardedPages {
public:
    enum class Access { ReadOnly, ReadWrite };

    GuardedPages(std::size_t bytes, Access access);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    // The usable bytes: the request rounded up to whole pages.
    std::size_t Size() const noexcept { return size_; }
    unsigned char* Writable() const noexcept { return writable_; }
    unsigned char* Guarded() const noexcept { return guarded_; }

    static std::size_t PageSize() noexcept;

private:
    std::size_t size_ = 0;
    unsigned char* writable_ = nullptr;  // start of the usable pages of our view
    unsigned char* guarded_ = nullptr;   // start of the usable pages of the fenced view
    void* writableMapping_ = nullptr;    // whole mappings, for unmapping
    void* guardedMapping_ = nullptr;
    std::size_t writableMappingSize_ = 0;
    std::size_t guardedMappingSize_ = 0;
};

}  // namespace ostravine
