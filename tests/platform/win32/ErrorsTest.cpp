// The operating-system error: GetLastError's code and the system's own text.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/Errors.h"

namespace ostravine {
namespace {

TEST(OsErrorTest, CarriesTheCodeAndTheSystemsText) {
    char text[256] = {};
    // The expected text is fetched from the system, so the test holds in any display language. The
    // width mask turns line breaks into spaces, which leaves one at the end to be trimmed. Inserts
    // are ignored because no arguments are passed for them.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   ERROR_FILE_NOT_FOUND, 0, text, sizeof text, nullptr);
    std::string reason = text;
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    ASSERT_FALSE(reason.empty());
    const OsError error(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(error.what()), "System Error.  Code: 2.\n" + reason);
    EXPECT_EQ(error.Code(), ERROR_FILE_NOT_FOUND);
}

TEST(OsErrorTest, AFailedCallRaisesItsOwnCode) {
    // The folder itself is missing, so Windows reports code 3, path not found, and not code 2 for
    // a missing file.
    const HANDLE missing = CreateFileA("C:\\no-such-folder-here\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(missing, INVALID_HANDLE_VALUE);
    try {
        RaiseLastOsError();
        FAIL() << "nothing raised";
    } catch (const OsError& error) {
        EXPECT_EQ(error.Code(), ERROR_PATH_NOT_FOUND);
        EXPECT_EQ(std::string(error.what()).rfind("System Error.  Code: 3.\n", 0), 0u) << error.what();
    }
}

TEST(OsErrorTest, WithoutACodeSaysThatACallFailed) {
    // A last error of zero stands for success, so there is no code or system text to report and a
    // general message is expected.
    SetLastError(ERROR_SUCCESS);
    try {
        RaiseLastOsError();
        FAIL() << "nothing raised";
    } catch (const MessageError& error) {
        EXPECT_STREQ(error.what(), "A call to an OS function failed");
    }
}

}  // namespace
}  // namespace ostravine
