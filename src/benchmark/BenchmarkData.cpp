// The benchmark arrays and the process-wide data sets.
#include "benchmark/BenchmarkData.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ostravine {

namespace {

template <class Record>
Record* AllocateZeroed(const BenchmarkAllocator& allocator, std::int32_t count) {
    void* block = allocator.Allocate(static_cast<std::size_t>(count), sizeof(Record));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<Record*>(block);
}

// A block from an allocator of the tests may lie at any address, so the
// records are written as bytes, never as C++ objects there. The system's
// blocks suit every record.
static_assert(alignof(TComplexExtended) <= alignof(std::max_align_t));

template <class Record>
void Fill(Record* elements) {
    using Element = decltype(Record::Re);
    auto* bytes = reinterpret_cast<unsigned char*>(elements);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        const Element value = static_cast<Element>(i);
        unsigned char* record = bytes + static_cast<std::size_t>(i) * sizeof(Record);
        std::memcpy(record + offsetof(Record, Re), &value, sizeof value);
        std::memcpy(record + offsetof(Record, Im), &value, sizeof value);
    }
}

// Static storage: its destructor runs when main returns and when the
// program calls std::exit (the batch mode), releasing every array once.
std::unique_ptr<BenchmarkDataSets> processDataSets;

}  // namespace

const BenchmarkAllocator& SystemBenchmarkAllocator() {
    static constexpr BenchmarkAllocator system{
        [](std::size_t count, std::size_t size) { return std::calloc(count, size); },
        [](void* block) { std::free(block); },
    };
    return system;
}

template <class Record>
PlainArray<Record>::PlainArray(const BenchmarkAllocator& allocator)
    : allocator_(allocator), data_(AllocateZeroed<Record>(allocator, BenchArraySize)) {}

template <class Record>
PlainArray<Record>::~PlainArray() {
    allocator_.Release(data_);
}

template <class Record>
AlignedArray<Record>::AlignedArray(const BenchmarkAllocator& allocator)
    : allocator_(allocator),
      allocation_(AllocateZeroed<Record>(allocator, BenchArraySize + AlignedArrayMargin)),
      start_(reinterpret_cast<Record*>(AlignedWorkingStart(reinterpret_cast<std::uintptr_t>(allocation_)))) {}

template <class Record>
AlignedArray<Record>::~AlignedArray() {
    allocator_.Release(allocation_);
}

template class PlainArray<TComplexExtended>;
template class PlainArray<TComplexDouble>;
template class PlainArray<TComplexSingle>;
template class AlignedArray<TComplexExtended>;
template class AlignedArray<TComplexDouble>;
template class AlignedArray<TComplexSingle>;

BenchmarkDataSets::BenchmarkDataSets(const BenchmarkAllocator& allocator)
    : ExtendedXArray(allocator),
      DoubleXArray(allocator),
      SingleXArray(allocator),
      ExtendedYArray(allocator),
      DoubleYArray(allocator),
      SingleYArray(allocator),
      ExtendedZArray(allocator),
      DoubleZArray(allocator),
      SingleZArray(allocator),
      ExtendedXAlignedArray(allocator),
      DoubleXAlignedArray(allocator),
      SingleXAlignedArray(allocator),
      ExtendedYAlignedArray(allocator),
      DoubleYAlignedArray(allocator),
      SingleYAlignedArray(allocator),
      ExtendedZAlignedArray(allocator),
      DoubleZAlignedArray(allocator),
      SingleZAlignedArray(allocator) {
    Fill(ExtendedXArray.Data());
    Fill(DoubleXArray.Data());
    Fill(SingleXArray.Data());
    Fill(ExtendedYArray.Data());
    Fill(DoubleYArray.Data());
    Fill(SingleYArray.Data());
    Fill(ExtendedXAlignedArray.Data());
    Fill(DoubleXAlignedArray.Data());
    Fill(SingleXAlignedArray.Data());
    Fill(ExtendedYAlignedArray.Data());
    Fill(DoubleYAlignedArray.Data());
    Fill(SingleYAlignedArray.Data());
}

void BenchmarkDataSets::ReturnAlignedStarts() {
    ExtendedXAlignedArray.ReturnAllocationAsStart();
    DoubleXAlignedArray.ReturnAllocationAsStart();
    SingleXAlignedArray.ReturnAllocationAsStart();
    ExtendedYAlignedArray.ReturnAllocationAsStart();
    DoubleYAlignedArray.ReturnAllocationAsStart();
    SingleYAlignedArray.ReturnAllocationAsStart();
    ExtendedZAlignedArray.ReturnAllocationAsStart();
    DoubleZAlignedArray.ReturnAllocationAsStart();
    SingleZAlignedArray.ReturnAllocationAsStart();
}

BenchmarkDataSets& CreateBenchmarkDataSets() { return CreateBenchmarkDataSets(SystemBenchmarkAllocator()); }

BenchmarkDataSets& CreateBenchmarkDataSets(const BenchmarkAllocator& allocator) {
    if (!processDataSets) processDataSets = std::make_unique<BenchmarkDataSets>(allocator);
    return *processDataSets;
}

BenchmarkDataSets* BenchmarkData() { return processDataSets.get(); }

void ReturnAlignedStarts() {
    if (processDataSets) processDataSets->ReturnAlignedStarts();
}

}  // namespace ostravine
