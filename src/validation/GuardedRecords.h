// The records a validation hands to a candidate: inputs it can only read,
// outputs fenced so that a stray write faults or is seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/ComplexDataTypes.h"
#include "platform/GuardedPages.h"

namespace ostravine {

// Our code reaches a record only as bytes: at an odd address no C++ object
// of the record type is ever formed, and the kernel gets the address alone.
template <class Record>
struct RecordLayout {
    using Element = decltype(Record::Re);
    static constexpr std::size_t Size = sizeof(Record);
    static constexpr std::size_t ReOffset = offsetof(Record, Re);
    static constexpr std::size_t ImOffset = offsetof(Record, Im);
    static constexpr std::size_t Value = ValueBytes<Element>;
    static constexpr bool HasPadding = 2 * Value != Size;

    static Element Get(const unsigned char* record, std::size_t offset) {
        Element value;
        std::memset(&value, 0, sizeof value);
        std::memcpy(&value, record + offset, Value);
        return value;
    }
    static void Put(unsigned char* record, std::size_t offset, const Element& value) {
        std::memcpy(record + offset, &value, Value);
    }
};

// Calls a kernel on records given by their bytes. At an odd address no C++
// reference to a record may be formed; to the kernel a reference is just its
// address in a register, which is what it gets here. (The cast goes through
// the generic function type, GCC's way of saying the change is meant.)
template <class Function>
inline void CallOnBytes(Function routine, const unsigned char* x, const unsigned char* y, unsigned char* z) {
    using ByAddress = void(KERNEL_CC*)(const void*, const void*, void*);
    reinterpret_cast<ByAddress>(reinterpret_cast<void (*)()>(routine))(x, y, z);
}

// Where a single record lies on its pages: its first byte `offset` bytes
// after the guard page before it (AgainstStart), or its last byte `offset`
// bytes before the guard page after it (AgainstEnd). AgainstStart with
// offset 0 is 64-byte aligned (a page start) and catches a read before the
// record; AgainstEnd with offset 0 catches a read after it.
struct Placement {
    enum class Side { AgainstStart, AgainstEnd };
    Side side;
    std::size_t offset;
    const char* text;  // "64-byte aligned, guard page before"
};

// Input records on read-only pages, one per 64-byte line (Count of them,
// never split across two lines), the last at the very end of the pages (one
// byte short of it when Odd, so that every record starts at an odd address),
// with a guard page after: a write anywhere faults, and so does a read of
// more than the slack byte past the last. Tests fill them through
// Writable(i); the candidate gets Guarded(i). A single record can be placed
// by a Placement instead.
template <class Record>
class GuardedInput {
public:
    static constexpr std::size_t Stride = 64;
    static_assert(sizeof(Record) + 1 <= Stride);

    explicit GuardedInput(bool odd, std::size_t count = 1)
        : pages_(count * Stride, GuardedPages::Access::ReadOnly),
          offset_(pages_.Size() - (odd ? 1 : 0) - sizeof(Record) - (count - 1) * Stride) {
        std::memset(pages_.Writable(), 0, pages_.Size());
    }
    explicit GuardedInput(const Placement& placement)
        : pages_(Stride, GuardedPages::Access::ReadOnly),
          offset_(placement.side == Placement::Side::AgainstStart ? placement.offset
                                                                  : pages_.Size() - placement.offset - sizeof(Record)) {
        std::memset(pages_.Writable(), 0, pages_.Size());
    }
    unsigned char* Writable(std::size_t i = 0) const { return pages_.Writable() + offset_ + i * Stride; }
    const unsigned char* Guarded(std::size_t i = 0) const { return pages_.Guarded() + offset_ + i * Stride; }

private:
    GuardedPages pages_;
    std::size_t offset_;
};

// An output record with Tail canary bytes between its end and a guard page
// (none: a write past it faults at once), or placed by a Placement. The rest
// of its page and its own padding hold the canary too: Intact() tells
// whether anything but the two values has been written into the Watched
// bytes before it (two records of the widest type, where the page has them),
// inside it, or into the Watched bytes after it. A record that must start
// at an odd address needs an odd Tail.
template <class Record>
class GuardedOutput {
    using Layout = RecordLayout<Record>;

public:
    static constexpr unsigned char Canary = 0x5A;
    static constexpr std::size_t Watched = 64;
    static constexpr std::size_t MaxTail = 128;

    explicit GuardedOutput(std::size_t tail)
        : pages_(sizeof(Record) + Watched + tail, GuardedPages::Access::ReadWrite),
          offset_(pages_.Size() - sizeof(Record) - tail),
          before_(Watched),
          tail_(tail) {
        std::memset(pages_.Writable(), Canary, pages_.Size());
    }
    explicit GuardedOutput(const Placement& placement)
        : pages_(sizeof(Record) + 2 * Watched, GuardedPages::Access::ReadWrite),
          offset_(placement.side == Placement::Side::AgainstStart ? placement.offset
                                                                  : pages_.Size() - placement.offset - sizeof(Record)),
          before_(offset_ < Watched ? offset_ : Watched),
          tail_(pages_.Size() - offset_ - sizeof(Record) < Watched ? pages_.Size() - offset_ - sizeof(Record)
                                                                   : Watched) {
        std::memset(pages_.Writable(), Canary, pages_.Size());
    }
    unsigned char* Bytes() const { return pages_.Writable() + offset_; }
    std::size_t Tail() const { return tail_; }
    std::size_t Before() const { return before_; }

    // Fills the two values with a pattern no subtraction of the tests gives.
    void Poison() const {
        std::memset(Bytes() + Layout::ReOffset, 0xA5, Layout::Value);
        std::memset(Bytes() + Layout::ImOffset, 0xA5, Layout::Value);
    }

    bool Intact() const {
        static constexpr auto canaries = [] {
            struct {
                unsigned char bytes[MaxTail];
            } c{};
            for (unsigned char& b : c.bytes) b = Canary;
            return c;
        }();
        const unsigned char* const z = Bytes();
        if (std::memcmp(z - before_, canaries.bytes, before_) != 0) return false;
        if (std::memcmp(z + sizeof(Record), canaries.bytes, tail_) != 0) return false;
        if constexpr (Layout::HasPadding) {
            constexpr std::size_t gap = Layout::ImOffset - Layout::ReOffset - Layout::Value;
            constexpr std::size_t end = sizeof(Record) - Layout::ImOffset - Layout::Value;
            if (std::memcmp(z + Layout::ReOffset + Layout::Value, canaries.bytes, gap) != 0) return false;
            if (std::memcmp(z + Layout::ImOffset + Layout::Value, canaries.bytes, end) != 0) return false;
        }
        return true;
    }
    // Puts the canary back around the values, after a write outside them.
    void Refill() const {
        unsigned char* const z = Bytes();
        std::memset(z - before_, Canary, before_);
        std::memset(z + sizeof(Record), Canary, tail_);
    }

private:
    GuardedPages pages_;
    std::size_t offset_;
    std::size_t before_;
    std::size_t tail_;
};

}  // namespace ostravine
