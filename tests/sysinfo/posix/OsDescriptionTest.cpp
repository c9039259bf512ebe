// The description of the running system: the kernel's own numbers and version text.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include "sysinfo/SystemInfo.h"

namespace ostravine {
namespace {

TEST(OsDescriptionTest, OfThisSystem) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const std::string text = OsDescription();
    const std::string tail = std::string(") ") + system.version;
    EXPECT_NE(text.find(" (Linux."), std::string::npos) << text;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    const std::string release = system.release;
    const std::string numbers = text.substr(text.find(" (Linux.") + 8);
    EXPECT_EQ(numbers.substr(0, release.find('.')), release.substr(0, release.find('.'))) << text;
}

}  // namespace
}  // namespace ostravine
