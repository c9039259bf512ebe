// The eighteen benchmark arrays: X, Y and Z of each precision, plain and
// aligned to 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "kernels/Precision.h"

namespace ostravine {

inline constexpr std::int32_t BenchArraySize = 1000;
// Spare elements of an aligned array's allocation, counted in elements.
inline constexpr std::int32_t AlignedArrayMargin = 63;
inline constexpr std::uintptr_t BenchAlignment = 64;

// Where the arrays' memory comes from: zero-filled blocks, as calloc gives
// them, and their release. Tests put their own in to watch every block.
struct BenchmarkAllocator {
    void* (*Allocate)(std::size_t count, std::size_t size);  // null on failure
    void (*Release)(void* block);
};
const BenchmarkAllocator& SystemBenchmarkAllocator();

// The working start of an aligned array: the smallest multiple of 64 strictly
// above the allocation's first element.
constexpr std::uintptr_t AlignedWorkingStart(std::uintptr_t allocation) {
    return (allocation & ~(BenchAlignment - 1)) + BenchAlignment;
}

namespace detail {
template <class Record>
Record* AllocateZeroed(const BenchmarkAllocator& allocator, std::int32_t count) {
    void* block = allocator.Allocate(static_cast<std::size_t>(count), sizeof(Record));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<Record*>(block);
}
}  // namespace detail

// BenchArraySize elements, all bits zero, wherever the allocator puts them.
template <class Record>
class PlainArray {
public:
    explicit PlainArray(const BenchmarkAllocator& allocator)
        : allocator_(allocator), data_(detail::AllocateZeroed<Record>(allocator, BenchArraySize)) {}
    ~PlainArray() { allocator_.Release(data_); }
    PlainArray(const PlainArray&) = delete;
    PlainArray& operator=(const PlainArray&) = delete;

    Record* Data() const { return data_; }

private:
    BenchmarkAllocator allocator_;
    Record* data_;
};

// An allocation of BenchArraySize + AlignedArrayMargin zeroed elements and
// its working start, which is element 0 as the benchmark sees it.
template <class Record>
class AlignedArray {
public:
    explicit AlignedArray(const BenchmarkAllocator& allocator)
        : allocator_(allocator),
          allocation_(detail::AllocateZeroed<Record>(allocator, BenchArraySize + AlignedArrayMargin)),
          start_(reinterpret_cast<Record*>(AlignedWorkingStart(reinterpret_cast<std::uintptr_t>(allocation_)))) {}
    ~AlignedArray() { allocator_.Release(allocation_); }  // the allocation, wherever the start stands
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;

    Record* Data() const { return start_; }
    Record* Allocation() const { return allocation_; }
    void ReturnAllocationAsStart() { start_ = allocation_; }

private:
    BenchmarkAllocator allocator_;
    Record* allocation_;
    Record* start_;
};

// The operands and results of one precision and layout.
template <class Record>
struct BenchmarkArrays {
    const Record* X;
    const Record* Y;
    Record* Z;
};

namespace detail {
template <template <class> class Array, class P>
struct ArrayOf {
    explicit ArrayOf(const BenchmarkAllocator& allocator) : array(allocator) {}
    Array<typename P::Record> array;
};

template <template <class> class Array, class List>
class EachPrecision;

// Bases are built in the order they are listed and, if one throws, the
// ones built before it are destroyed: the allocations follow the list, and
// a failed one leaves nothing behind.
template <template <class> class Array, class... Ps>
class EachPrecision<Array, PrecisionList<Ps...>> : private ArrayOf<Array, Ps>... {
public:
    explicit EachPrecision(const BenchmarkAllocator& allocator) : ArrayOf<Array, Ps>(allocator)... {}

    template <class P>
    Array<typename P::Record>& Of() {
        return static_cast<ArrayOf<Array, P>&>(*this).array;
    }
    template <class P>
    const Array<typename P::Record>& Of() const {
        return static_cast<const ArrayOf<Array, P>&>(*this).array;
    }
    // f(array) for the array of every precision, in list order.
    template <class F>
    void ForEach(F&& f) {
        (f(Of<Ps>()), ...);
    }
};
}  // namespace detail

// One array of each precision, in the order of the precision list.
template <template <class> class Array>
using ArrayOfEachPrecision = detail::EachPrecision<Array, Precisions>;

// X, Y and Z of every precision in one layout, built in that order.
template <template <class> class Array>
struct LayoutArrays {
    explicit LayoutArrays(const BenchmarkAllocator& allocator) : X(allocator), Y(allocator), Z(allocator) {}

    template <class P>
    BenchmarkArrays<typename P::Record> Of() const {
        return {X.template Of<P>().Data(), Y.template Of<P>().Data(), Z.template Of<P>().Data()};
    }

    ArrayOfEachPrecision<Array> X;
    ArrayOfEachPrecision<Array> Y;
    ArrayOfEachPrecision<Array> Z;
};

// The eighteen arrays, allocated in the order of their declaration: the
// plain X of every precision, then Y, then Z, then the same aligned.
// X[i] and Y[i] hold Re = Im = i, Z is zero. If an allocation fails,
// std::bad_alloc leaves after the earlier ones have been released.
class BenchmarkDataSets {
public:
    explicit BenchmarkDataSets(const BenchmarkAllocator& allocator = SystemBenchmarkAllocator());
    BenchmarkDataSets(const BenchmarkDataSets&) = delete;
    BenchmarkDataSets& operator=(const BenchmarkDataSets&) = delete;

    template <class P>
    BenchmarkArrays<typename P::Record> Plain() const {
        return PlainArrays.Of<P>();
    }
    template <class P>
    BenchmarkArrays<typename P::Record> Aligned() const {
        return AlignedArrays.Of<P>();
    }
    void ReturnAlignedStarts();

    LayoutArrays<PlainArray> PlainArrays;
    LayoutArrays<AlignedArray> AlignedArrays;
};

// Process-wide data sets. Created once by the window's creation; every
// allocation is released exactly once when the program ends, however it ends.

// Builds and fills the data sets (idempotent: a second call keeps the first set).
BenchmarkDataSets& CreateBenchmarkDataSets();
// The same with the allocator that the process-wide sets use from then on
// to the end of the program; it only takes effect on the first call.
BenchmarkDataSets& CreateBenchmarkDataSets(const BenchmarkAllocator& allocator);
// The data sets, or null before CreateBenchmarkDataSets.
BenchmarkDataSets* BenchmarkData();
// The window's close: every aligned array gets its allocation back as its start.
void ReturnAlignedStarts();

}  // namespace ostravine
