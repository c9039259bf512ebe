// Guard pages fault on any access past either end; the read-only view
// shows every change made through the writable one and faults on a write.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "platform/FaultGuard.h"
#include "platform/GuardedPages.h"

namespace ostravine {
namespace {

// The signal of the fault an access raised, or 0 when it ran.
template <class Access>
int FaultOf(Access access) {
    try {
        RunGuarded([&] { access(); });
        return 0;
    } catch (const HardwareFault& fault) {
        return fault.Signal();
    }
}

TEST(GuardedPages, SizeIsWholePagesAndTheReadOnlyViewSharesTheWritableOne) {
    const std::size_t page = GuardedPages::PageSize();
    const GuardedPages pages(page + 1, GuardedPages::Access::ReadOnly);
    EXPECT_EQ(pages.Size(), 2 * page);
    EXPECT_NE(pages.Writable(), pages.Guarded());
    std::memset(pages.Writable(), 0x3C, pages.Size());
    pages.Writable()[pages.Size() - 1] = 0x77;
    EXPECT_EQ(pages.Guarded()[0], 0x3C);
    EXPECT_EQ(pages.Guarded()[pages.Size() - 1], 0x77);
}

TEST(GuardedPages, EveryAccessOutsideOrAWriteToTheReadOnlyViewFaults) {
    const GuardedPages readOnly(1, GuardedPages::Access::ReadOnly);
    const GuardedPages readWrite(1, GuardedPages::Access::ReadWrite);
    EXPECT_EQ(readWrite.Writable(), readWrite.Guarded());
    struct Case {
        const char* name;
        volatile unsigned char* address;
        bool write;
        int signal;
    };
    const std::size_t size = readOnly.Size();
    const Case cases[] = {
        {"read of the read-only view", readOnly.Guarded(), false, 0},
        {"write to the read-only view", readOnly.Guarded(), true, SIGSEGV},
        {"write to our own view", readOnly.Writable() + size - 1, true, 0},
        {"read past the read-only view", readOnly.Guarded() + size, false, SIGSEGV},
        {"read before the read-only view", readOnly.Guarded() - 1, false, SIGSEGV},
        {"write of the last byte", readWrite.Guarded() + size - 1, true, 0},
        {"write past the end", readWrite.Guarded() + size, true, SIGSEGV},
        {"write before the start", readWrite.Guarded() - 1, true, SIGSEGV},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FaultOf([&] {
                      if (c.write) {
                          *c.address = 1;
                      } else {
                          (void)*c.address;
                      }
                  }),
                  c.signal)
            << c.name;
    }
}

}  // namespace
}  // namespace ostravine
