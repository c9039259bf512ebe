/*
 * Pins the exact message and code of the OS error types, both with an error number and with errno
 * at zero.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/Errors.h"

namespace ostravine {
namespace {

TEST(OsErrorTest, CarriesTheCodeAndTheSystemsText) {
    const OsError error(ENOENT);
    // The 2 in the literal is ENOENT's value on Linux.
    EXPECT_EQ(std::string(error.what()), std::string("System Error.  Code: 2.\n") + std::strerror(ENOENT));
    EXPECT_EQ(error.Code(), ENOENT);
}

TEST(OsErrorTest, WithoutACodeSaysThatACallFailed) {
    errno = 0;
    try {
        RaiseLastOsError();
        FAIL() << "nothing raised";
    } catch (const MessageError& error) {
        EXPECT_STREQ(error.what(), "A call to an OS function failed");
    }
}

}  // namespace
}  // namespace ostravine
