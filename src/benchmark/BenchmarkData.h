// The eighteen benchmark arrays: X, Y and Z of each precision, plain and
// aligned to 64 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// BenchArraySize elements, all bits zero, wherever the allocator puts them.
template <class Record>
class PlainArray {
public:
    explicit PlainArray(const BenchmarkAllocator& allocator);
    ~PlainArray();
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
    explicit AlignedArray(const BenchmarkAllocator& allocator);
    ~AlignedArray();  // releases the allocation, wherever the start stands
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

// The eighteen arrays, allocated and filled in the order of their
// declaration: X[i] and Y[i] hold Re = Im = i, Z is zero. If an allocation
// fails, std::bad_alloc leaves after the earlier ones have been released.
class BenchmarkDataSets {
public:
    explicit BenchmarkDataSets(const BenchmarkAllocator& allocator = SystemBenchmarkAllocator());
    BenchmarkDataSets(const BenchmarkDataSets&) = delete;
    BenchmarkDataSets& operator=(const BenchmarkDataSets&) = delete;

    template <class P> BenchmarkArrays<typename P::Record> Plain() const;
    template <class P> BenchmarkArrays<typename P::Record> Aligned() const;
    void ReturnAlignedStarts();

    PlainArray<TComplexExtended> ExtendedXArray;
    PlainArray<TComplexDouble> DoubleXArray;
    PlainArray<TComplexSingle> SingleXArray;
    PlainArray<TComplexExtended> ExtendedYArray;
    PlainArray<TComplexDouble> DoubleYArray;
    PlainArray<TComplexSingle> SingleYArray;
    PlainArray<TComplexExtended> ExtendedZArray;
    PlainArray<TComplexDouble> DoubleZArray;
    PlainArray<TComplexSingle> SingleZArray;
    AlignedArray<TComplexExtended> ExtendedXAlignedArray;
    AlignedArray<TComplexDouble> DoubleXAlignedArray;
    AlignedArray<TComplexSingle> SingleXAlignedArray;
    AlignedArray<TComplexExtended> ExtendedYAlignedArray;
    AlignedArray<TComplexDouble> DoubleYAlignedArray;
    AlignedArray<TComplexSingle> SingleYAlignedArray;
    AlignedArray<TComplexExtended> ExtendedZAlignedArray;
    AlignedArray<TComplexDouble> DoubleZAlignedArray;
    AlignedArray<TComplexSingle> SingleZAlignedArray;
};

template <class P>
BenchmarkArrays<typename P::Record> BenchmarkDataSets::Plain() const {
    using Record = typename P::Record;
    if constexpr (std::is_same_v<Record, TComplexExtended>) {
        return {ExtendedXArray.Data(), ExtendedYArray.Data(), ExtendedZArray.Data()};
    } else if constexpr (std::is_same_v<Record, TComplexDouble>) {
        return {DoubleXArray.Data(), DoubleYArray.Data(), DoubleZArray.Data()};
    } else {
        static_assert(std::is_same_v<Record, TComplexSingle>);
        return {SingleXArray.Data(), SingleYArray.Data(), SingleZArray.Data()};
    }
}

template <class P>
BenchmarkArrays<typename P::Record> BenchmarkDataSets::Aligned() const {
    using Record = typename P::Record;
    if constexpr (std::is_same_v<Record, TComplexExtended>) {
        return {ExtendedXAlignedArray.Data(), ExtendedYAlignedArray.Data(), ExtendedZAlignedArray.Data()};
    } else if constexpr (std::is_same_v<Record, TComplexDouble>) {
        return {DoubleXAlignedArray.Data(), DoubleYAlignedArray.Data(), DoubleZAlignedArray.Data()};
    } else {
        static_assert(std::is_same_v<Record, TComplexSingle>);
        return {SingleXAlignedArray.Data(), SingleYAlignedArray.Data(), SingleZAlignedArray.Data()};
    }
}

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
