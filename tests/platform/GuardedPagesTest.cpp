// Guard pages fault on any access past either end; the read-only view
// shows every change made through the writable one and faults on a write.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/FaultGuard.h"
#include "platform/GuardedPages.h"

namespace ostravine {
namespace {

// The kind of the fault an access raised, or none when it ran.
template <class Access>
std::optional<FaultKind> FaultOf(Access access) {
    try {
        RunGuarded([&] { access(); });
        // Reached only when the access ran through, so an empty result means no fault.
        return std::nullopt;
    } catch (const HardwareFault& fault) {
        return fault.Kind();
    }
}

TEST(GuardedPages, SizeIsWholePagesAndTheReadOnlyViewSharesTheWritableOne) {
    const std::size_t page = GuardedPages::PageSize();
    // One byte more than a page must round up to two whole pages: with pages of 4096 bytes, 4097
    // becomes 8192.
    const GuardedPages pages(page + 1, GuardedPages::Access::ReadOnly);
    EXPECT_EQ(pages.Size(), 2 * page);
    EXPECT_NE(pages.Writable(), pages.Guarded());
    std::memset(pages.Writable(), 0x3C, pages.Size());
    // The last byte lies in the second page and gets a value of its own, so the checks below cover
    // the sharing at both ends of the view.
    pages.Writable()[pages.Size() - 1] = 0x77;
    EXPECT_EQ(pages.Guarded()[0], 0x3C);
    EXPECT_EQ(pages.Guarded()[pages.Size() - 1], 0x77);
}

TEST(GuardedPages, EveryAccessOutsideOrAWriteToTheReadOnlyViewFaults) {
    const GuardedPages readOnly(1, GuardedPages::Access::ReadOnly);
    const GuardedPages readWrite(1, GuardedPages::Access::ReadWrite);
    // With ReadWrite both accessors give one address; the read-only object above has two views at
    // different addresses.
    EXPECT_EQ(readWrite.Writable(), readWrite.Guarded());
    struct Case {
        const char* name;
        // volatile makes the compiler carry out the read even though its value is thrown away.
        volatile unsigned char* address;
        bool write;
        // Empty means that the access must run without a fault.
        std::optional<FaultKind> fault;
    };
    // Both objects were asked for one byte and so have the same size, which serves for the offsets
    // into either: size - 1 is the last byte inside, size the first one past the end.
    const std::size_t size = readOnly.Size();
    const Case cases[] = {
        // clang-format off
        {"read of the read-only view", readOnly.Guarded(), false, std::nullopt},
        {"write to the read-only view", readOnly.Guarded(), true, FaultKind::AccessViolation},
        {"write to our own view", readOnly.Writable() + size - 1, true, std::nullopt},
        {"read past the read-only view", readOnly.Guarded() + size, false, FaultKind::AccessViolation},
        {"read before the read-only view", readOnly.Guarded() - 1, false, FaultKind::AccessViolation},
        {"write of the last byte", readWrite.Guarded() + size - 1, true, std::nullopt},
        {"write past the end", readWrite.Guarded() + size, true, FaultKind::AccessViolation},
        {"write before the start", readWrite.Guarded() - 1, true, FaultKind::AccessViolation},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FaultOf([&] {
                      if (c.write) {
                          *c.address = 1;
                      } else {
                          (void)*c.address;
                      }
                  }),
                  c.fault)
            << c.name;
    }
}

// On a 64-bit system the pages handed to code under test, and the guard
// pages around them, lie above 4 GiB, where a pointer cut to its low 32 bits (a candidate
// addressing through 32-bit registers) points at none of them. Many at once,
// as a validation holds them.
TEST(GuardedPages, SixtyFourBitPagesLieAbove4GiB) {
    if (sizeof(void*) < 8) GTEST_SKIP() << "a 32-bit program has no addresses above 4 GiB";
    std::vector<std::unique_ptr<GuardedPages>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<GuardedPages>(
            1 + i * 1000, i % 2 ? GuardedPages::Access::ReadOnly : GuardedPages::Access::ReadWrite));
        const GuardedPages& pages = *held.back();
        const std::uint64_t start = reinterpret_cast<std::uintptr_t>(pages.Guarded()) - GuardedPages::PageSize();
        EXPECT_GE(start, std::uint64_t{1} << 32) << i;
        // Cut to 32 bits, the usable pages' addresses lead nowhere.
        const auto cut =
            reinterpret_cast<volatile unsigned char*>(reinterpret_cast<std::uintptr_t>(pages.Guarded()) & 0xFFFFFFFFu);
        EXPECT_EQ(FaultOf([&] { (void)*cut; }), FaultKind::AccessViolation) << i;
    }
}

}  // namespace
}  // namespace ostravine
