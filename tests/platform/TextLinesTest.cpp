// Splitting a text into lines.
#include <gtest/gtest.h>

#include "platform/TextLines.h"

namespace ostravine {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitLines, BreaksAtEveryKindOfLineEnd) {
    EXPECT_EQ(SplitLines(""), Lines{});
    EXPECT_EQ(SplitLines("a"), Lines{"a"});
    // "\r\n" is one line end, and a final line end opens no further line.
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd\r\n"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("\r\n\r\n"), (Lines{"", ""}));
    // In the order "\n\r" they are two ends, with an empty line between.
    EXPECT_EQ(SplitLines("a\n\rb"), (Lines{"a", "", "b"}));
}

}  // namespace
}  // namespace ostravine
