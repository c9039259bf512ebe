// Steal time read from /proc/stat's text, and from the system where it tells.
#include <gtest/gtest.h>

#include "platform/StealTime.h"

namespace ostravine {
namespace {

// Checks that steal time is the eighth number on one processor's own line of /proc/stat, and that
// a line that is absent, too short or not numeric gives no value instead of an error. Fixed text
// covers the parser, with the totals line and cpu1 beside cpu12 as near misses; the second test
// then asks the running system about the processor it is on.
TEST(StealTime, TheEighthFieldOfTheProcessorsOwnLine) {
    const char* text =
        "cpu  9 8 7 6 5 4 3 999 0 0\n"
        "cpu0 10 0 20 30 0 1 2 3 0 0\n"
        "cpu1 10 0 20 30 0 1 2 44 0 0\n"
        "cpu12 1 2 3 4 5 6 7 1212 0 0\n"
        "cpu13 1 2 3\n"
        "intr 1 2 3\n";
    EXPECT_EQ(ParseStealTicks(text, 0), 3);
    EXPECT_EQ(ParseStealTicks(text, 1), 44);
    EXPECT_EQ(ParseStealTicks(text, 12), 1212) << "cpu1 is no prefix of cpu12";
    EXPECT_EQ(ParseStealTicks(text, 13), std::nullopt) << "an old kernel's short line";
    EXPECT_EQ(ParseStealTicks(text, 2), std::nullopt);
    EXPECT_EQ(ParseStealTicks(text, -1), std::nullopt);
    EXPECT_EQ(ParseStealTicks("cpu0 1 2 x 4 5 6 7 8", 0), std::nullopt);
    EXPECT_EQ(ParseStealTicks("", 0), std::nullopt);
}

TEST(StealTime, TheRunningSystemTellsItForTheCurrentProcessorOnLinux) {
    const int cpu = CurrentProcessor();
#if defined(__linux__)
    ASSERT_GE(cpu, 0);
    const std::optional<std::int64_t> steal = LinuxStealTicks(cpu);
    ASSERT_TRUE(steal.has_value());
    EXPECT_GE(*steal, 0);
#else
    EXPECT_EQ(LinuxStealTicks(cpu), std::nullopt);
#endif
}

}  // namespace
}  // namespace ostravine
