// Bytes that are no UTF-8, found and replaced as the outputs need them.
#include <gtest/gtest.h>

#include <string>

#include "results/Utf8Text.h"

namespace ostravine {
namespace {

// A sequence that starts well and is then cut short gives one replacement in all, as E2 80 at the
// end does, while bytes that can never belong to a valid sequence give one each: C0 AF E0 80 AF
// becomes five and the surrogate ED A0 80 three.
TEST(Utf8Text, EachBrokenSequenceBecomesOneReplacementAndValidTextStays) {
    const std::string R(ReplacementCharacter);
    const struct {
        const char* Case;
        std::string Text, Mended;
    } cases[] = {
        {"ASCII", "RegtSubQMVIA32_1", "RegtSubQMVIA32_1"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\xA0\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\xA0\xF0\x9F\x98\x80"},
        {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"a Latin-1 byte", "Caf\xE9!", "Caf" + R + "!"},
        {"past long runs of ASCII", "RegtSubQMVIA32_1 \xC3\xA9 RectSub_WAZ_IA32\xE9",
         "RegtSubQMVIA32_1 \xC3\xA9 RectSub_WAZ_IA32" + R},
        {"a stray continuation byte", "a\x80z", "a" + R + "z"},
        {"a sequence cut short by the end", "ab\xE2\x80", "ab" + R},
        {"a sequence cut short by ASCII", "\xF0\x9F\x98Z", R + "Z"},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", R + R + R + R + R},
        {"a surrogate", "\xED\xA0\x80", R + R + R},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"bytes that begin nothing", "\xF5\xFF\xFE", R + R + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(ValidUtf8(c.Text), c.Mended);
        // The expected answer comes from the table itself: text counts as valid exactly when
        // mending leaves it unchanged.
        EXPECT_EQ(IsUtf8(c.Text), c.Text == c.Mended);
        // Mended text must pass the check too, whatever the input was.
        EXPECT_TRUE(IsUtf8(ValidUtf8(c.Text)));
    }
}

}  // namespace
}  // namespace ostravine
