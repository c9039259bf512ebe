// The benchmark arrays and the process-wide data sets.
#include "benchmark/BenchmarkData.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace ostravine {

namespace {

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

BenchmarkDataSets::BenchmarkDataSets(const BenchmarkAllocator& allocator)
    : PlainArrays(allocator), AlignedArrays(allocator) {
    const auto fill = [](auto& array) { Fill(array.Data()); };
    for (auto* operands : {&PlainArrays.X, &PlainArrays.Y}) operands->ForEach(fill);
    for (auto* operands : {&AlignedArrays.X, &AlignedArrays.Y}) operands->ForEach(fill);
}

void BenchmarkDataSets::ReturnAlignedStarts() {
    for (auto* role : {&AlignedArrays.X, &AlignedArrays.Y, &AlignedArrays.Z}) {
        role->ForEach([](auto& array) { array.ReturnAllocationAsStart(); });
    }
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
