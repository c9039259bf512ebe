// The eighteen arrays: contents, alignment, and every allocation released once.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "benchmark/BenchmarkData.h"

namespace ostravine {
namespace {

// An allocator that hands out blocks from a pool at a chosen distance from a
// 64-byte boundary and keeps a ledger, so a test sees what was released and
// how often. Plain global data: it must outlive the process-wide data sets.
struct Ledger {
    static constexpr int Capacity = 32;
    void* blocks[Capacity];
    std::size_t requested[Capacity];  // bytes
    int releases[Capacity];
    int allocations;
    int failAt;          // allocation number that fails; -1: none
    std::size_t offset;  // distance of each block from a 64-byte boundary
    int strayReleases;
};
Ledger ledger;

void ResetLedger(std::size_t offset = 8, int failAt = -1) {
    for (int i = 0; i < ledger.allocations; ++i) ::operator delete (ledger.blocks[i], std::align_val_t{BenchAlignment});
    std::memset(&ledger, 0, sizeof ledger);
    ledger.failAt = failAt;
    ledger.offset = offset;
}

// Blocks are carved from a 64-byte aligned allocation; the ledger keeps the
// carved address and frees the base by its index.
void* LedgerAllocate(std::size_t count, std::size_t size) {
    if (ledger.allocations == ledger.failAt || ledger.allocations == Ledger::Capacity) return nullptr;
    const std::size_t bytes = count * size + BenchAlignment;
    void* base = ::operator new ((bytes + BenchAlignment - 1) / BenchAlignment * BenchAlignment,
                                 std::align_val_t{BenchAlignment}, std::nothrow);
    if (base == nullptr) return nullptr;
    std::memset(base, 0, bytes);
    ledger.requested[ledger.allocations] = count * size;
    ledger.blocks[ledger.allocations++] = base;
    return static_cast<char*>(base) + ledger.offset;
}

void LedgerRelease(void* block) {
    for (int i = 0; i < ledger.allocations; ++i) {
        if (static_cast<char*>(ledger.blocks[i]) + ledger.offset == block) {
            ++ledger.releases[i];
            return;
        }
    }
    ++ledger.strayReleases;
}

constexpr BenchmarkAllocator LedgerAllocator{&LedgerAllocate, &LedgerRelease};

bool EveryBlockReleasedOnce() {
    for (int i = 0; i < ledger.allocations; ++i) {
        if (ledger.releases[i] != 1) return false;
    }
    return ledger.strayReleases == 0;
}

class BenchmarkDataTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLedger(); }
    void TearDown() override { ResetLedger(); }
};

// Element i of an array the allocator may have put at any address, read as
// bytes: no record is touched as a C++ object there.
template <class Record>
void ElementAt(const Record* elements, std::int32_t i, decltype(Record::Re)& re, decltype(Record::Im)& im) {
    const auto* record =
        reinterpret_cast<const unsigned char*>(elements) + static_cast<std::size_t>(i) * sizeof(Record);
    std::memcpy(&re, record + offsetof(Record, Re), sizeof re);
    std::memcpy(&im, record + offsetof(Record, Im), sizeof im);
}

template <class Record>
void ExpectFilled(const Record* elements, const char* what) {
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        decltype(Record::Re) re, im;
        ElementAt(elements, i, re, im);
        ASSERT_TRUE(re == static_cast<decltype(re)>(i) && im == static_cast<decltype(im)>(i))
            << what << " element " << i;
    }
}

template <class Record>
void ExpectZero(const Record* elements, const char* what) {
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        decltype(Record::Re) re, im;
        ElementAt(elements, i, re, im);
        ASSERT_TRUE(re == 0 && im == 0) << what << " element " << i;
    }
}

template <class P>
void ExpectContents(const BenchmarkDataSets& sets) {
    for (const auto& arrays : {sets.Plain<P>(), sets.Aligned<P>()}) {
        ExpectFilled(arrays.X, P::Word);
        ExpectFilled(arrays.Y, P::Word);
        ExpectZero(arrays.Z, P::Word);
    }
}

TEST_F(BenchmarkDataTest, HoldsTheWholeNumbersInXAndYAndZerosInZ) {
    const BenchmarkDataSets sets(LedgerAllocator);
    ExpectContents<ExtendedPrecision>(sets);
    ExpectContents<DoublePrecision>(sets);
    ExpectContents<SinglePrecision>(sets);
    long double re = 0, im = 0;
    ElementAt(sets.PlainArrays.X.Of<ExtendedPrecision>().Data(), 999, re, im);
    EXPECT_TRUE(re == 999.0L && im == 999.0L);
    float single = -1, singleIm = -1;
    ElementAt(sets.AlignedArrays.Y.Of<SinglePrecision>().Data(), 0, single, singleIm);
    EXPECT_TRUE(single == 0.0f && singleIm == 0.0f);
    EXPECT_EQ(ledger.allocations, 18);
}

// Allocation k of the eighteen is, in the order of the table, layout k / 9
// (plain, aligned), role k / 3 % 3 (X, Y, Z) and precision k % 3 in the list's
// order; the views the sub-benchmarks time start on exactly those blocks.
TEST_F(BenchmarkDataTest, EachViewStartsOnItsOwnAllocationInTableOrder) {
    const BenchmarkDataSets sets(LedgerAllocator);
    ASSERT_EQ(ledger.allocations, 18);
    const auto block = [](int k) {
        const auto address = reinterpret_cast<std::uintptr_t>(ledger.blocks[k]) + ledger.offset;
        return k < 9 ? address : AlignedWorkingStart(address);
    };
    ForEachPrecision([&]<class P>(std::type_identity<P>) {
        const int p = static_cast<int>(PrecisionIndex<P>);
        int layout = 0;
        for (const auto& view : {sets.Plain<P>(), sets.Aligned<P>()}) {
            const void* starts[] = {view.X, view.Y, view.Z};
            for (int role = 0; role < 3; ++role) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(starts[role]), block(layout * 9 + role * 3 + p))
                    << P::Word << " layout " << layout << " role " << role;
            }
            ++layout;
        }
    });
}

// Every aligned array of the sets, whatever its precision and role.
template <class F>
void ForEachAlignedArray(BenchmarkDataSets& sets, F&& f) {
    for (auto* role : {&sets.AlignedArrays.X, &sets.AlignedArrays.Y, &sets.AlignedArrays.Z}) role->ForEach(f);
}

TEST(AlignedWorkingStart, IsTheNextMultipleOf64StrictlyAbove) {
    EXPECT_EQ(AlignedWorkingStart(0x1000), 0x1040u);  // on a boundary: a whole 64 above
    EXPECT_EQ(AlignedWorkingStart(0x1001), 0x1040u);
    EXPECT_EQ(AlignedWorkingStart(0x103F), 0x1040u);
    EXPECT_EQ(AlignedWorkingStart(0x1040), 0x1080u);
}

TEST_F(BenchmarkDataTest, AlignedStartsLieOneTo64BytesAboveTheirAllocationWithRoomForEveryElement) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{16}, std::size_t{63}}) {
        ResetLedger(offset);
        BenchmarkDataSets sets(LedgerAllocator);
        int checked = 0;
        ForEachAlignedArray(sets, [offset, &checked](const auto& array) {
            ++checked;
            using Record = std::remove_pointer_t<decltype(array.Data())>;
            const auto start = reinterpret_cast<std::uintptr_t>(array.Data());
            const auto allocation = reinterpret_cast<std::uintptr_t>(array.Allocation());
            EXPECT_EQ(start % BenchAlignment, 0u) << "offset " << offset;
            EXPECT_GE(start - allocation, 1u);
            EXPECT_LE(start - allocation, 64u);
            if (offset == 0) {
                EXPECT_EQ(start - allocation, 64u);
            }
            const auto end = allocation + (BenchArraySize + AlignedArrayMargin) * sizeof(Record);
            EXPECT_LE(reinterpret_cast<std::uintptr_t>(&array.Data()[BenchArraySize - 1] + 1), end);
        });
        EXPECT_EQ(checked, 9);
    }
}

TEST_F(BenchmarkDataTest, ReleasesEveryAllocationOnceAlsoAfterTheStartsWereReturned) {
    {
        BenchmarkDataSets sets(LedgerAllocator);
        sets.ReturnAlignedStarts();
        int returned = 0;
        ForEachAlignedArray(sets, [&returned](const auto& array) {
            EXPECT_EQ(array.Data(), array.Allocation());
            ++returned;
        });
        EXPECT_EQ(returned, 9);
        EXPECT_EQ(ledger.releases[0], 0);
    }
    EXPECT_EQ(ledger.allocations, 18);
    EXPECT_TRUE(EveryBlockReleasedOnce());
}

TEST_F(BenchmarkDataTest, AFailedAllocationReleasesTheEarlierOnes) {
    for (int failAt : {0, 5, 9, 17}) {
        ResetLedger(8, failAt);
        EXPECT_THROW(BenchmarkDataSets{LedgerAllocator}, std::bad_alloc) << "failing allocation " << failAt;
        EXPECT_EQ(ledger.allocations, failAt);
        EXPECT_TRUE(EveryBlockReleasedOnce()) << "failing allocation " << failAt;
    }
}

// The process-wide data sets, in a fresh copy of this program each: the
// release hook reports each block; the report must show all 18, once each,
// after the program has ended by std::exit, as the batch mode ends it.
void ReportingRelease(void* block) {
    LedgerRelease(block);
    int released = 0;
    for (int i = 0; i < ledger.allocations; ++i) released += ledger.releases[i];
    if (released == 18 && ledger.allocations == 18 && EveryBlockReleasedOnce()) {
        const char message[] = "all 18 allocations released once\n";
        [[maybe_unused]] auto written = write(STDERR_FILENO, message, sizeof message - 1);
    }
    bool twice = ledger.strayReleases != 0;
    for (int i = 0; i < ledger.allocations; ++i) twice = twice || ledger.releases[i] > 1;
    if (twice) {
        const char message[] = "an allocation was released twice or never made\n";
        [[maybe_unused]] auto written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(3);
    }
}

constexpr BenchmarkAllocator ReportingAllocator{&LedgerAllocate, &ReportingRelease};

class ProcessDataSetsTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ProcessDataSetsTest, AreReleasedOnceWhenTheProgramExits) {
    EXPECT_EXIT(
        {
            ResetLedger();
            BenchmarkDataSets& sets = CreateBenchmarkDataSets(ReportingAllocator);
            if (&CreateBenchmarkDataSets() != &sets || BenchmarkData() != &sets) _exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "all 18 allocations released once");
}

TEST_F(ProcessDataSetsTest, AreReleasedOnceAfterTheWindowClosed) {
    EXPECT_EXIT(
        {
            ResetLedger();
            BenchmarkDataSets& sets = CreateBenchmarkDataSets(ReportingAllocator);
            ReturnAlignedStarts();
            const auto& array = sets.AlignedArrays.X.Of<ExtendedPrecision>();
            if (array.Data() != array.Allocation()) _exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "all 18 allocations released once");
}

TEST_F(ProcessDataSetsTest, DoNotExistBeforeTheyAreCreated) {
    EXPECT_EXIT(
        {
            ReturnAlignedStarts();  // harmless before creation
            std::exit(BenchmarkData() == nullptr ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostravine
