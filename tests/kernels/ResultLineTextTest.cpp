// The report's lines: the bytes they are written as, reading them back, and
// what reading refuses.
#include <gtest/gtest.h>

#include <string>

#include "kernels/ResultLineText.h"

namespace ostravine {
namespace {

TEST(ResultLineText, IsTheFieldsJoinedBySingleTabs) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        // clang-format off
        {ValidationResultLine::Of<DoublePrecision>("RegtSubQMVIA32_2", '0', true).Text(),
         "RegtSubQMVIA32_2\tDouble\t0\tPassed"},
        {ValidationResultLine::Of<ExtendedPrecision>("RectSub_WAZ_IA32", 'C', false).Text(),
         "RectSub_WAZ_IA32\tExtended\tC\tFailed"},
        {BenchmarkResultLine::Of<SinglePrecision>("RegtSubQMVPas1", '8', BenchmarkTimes{11, 12}).Text(),
         "RegtSubQMVPas1\tSingle\t8\t11\t12\t23"},
        {BenchmarkResultLine::Of<DoublePrecision>("RegtSubQMVPas1", '4', std::nullopt).Text(),
         "RegtSubQMVPas1\tDouble\t4\tFailed\t9999\t9999"},
        {BenchmarkResultLine::Of<ExtendedPrecision>("Zero", 'F', BenchmarkTimes{0, 0}).Text(), "Zero\tExtended\tF\t0\t0\t0"},
        // The sum is taken in 64 bits: two times near the 32-bit limit do not wrap.
        {BenchmarkResultLine::Of<DoublePrecision>("Slow", 'A', BenchmarkTimes{2147483647, 2147483647}).Text(),
         "Slow\tDouble\tA\t2147483647\t2147483647\t4294967294"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// Every line the engines can write for a shipped candidate reads back as itself.
TEST(ResultLineParse, ReadsBackEveryLineOfEveryCandidate) {
    ForEachPrecision([]<class P>(std::type_identity<P>) {
        for (const auto& entry : P::Candidates) {
            const char digit = AddressDigit(entry.Routine);
            for (bool passed : {true, false}) {
                const auto line = ValidationResultLine::Of<P>(entry.ItemText, digit, passed);
                EXPECT_EQ(ValidationResultLine::Parse(line.Text()), line) << line.Text();
            }
            for (const std::optional<BenchmarkTimes> times :
                 {std::optional<BenchmarkTimes>{}, std::optional{BenchmarkTimes{51, 52}},
                  std::optional{BenchmarkTimes{9999, 9999}}, std::optional{BenchmarkTimes{0, 7}}}) {
                const auto line = BenchmarkResultLine::Of<P>(entry.ItemText, digit, times);
                const std::string text = line.Text();
                const auto parsed = BenchmarkResultLine::Parse(text);
                EXPECT_EQ(parsed, line) << text;
                ASSERT_TRUE(parsed.has_value());
                // The word outlives the text: it is the precision's own, not a view into the text.
                const auto* word = parsed->Word.data();
                EXPECT_TRUE(word < text.data() || word >= text.data() + text.size()) << text;
            }
        }
    });
}

TEST(ResultLineParse, TellsAFailedBenchmarkFromATimedOne) {
    const auto failed = BenchmarkResultLine::Parse("N\tDouble\t4\tFailed\t9999\t9999");
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->Times.has_value());
    const auto timed = BenchmarkResultLine::Parse("N\tDouble\t4\t9999\t9999\t19998");
    ASSERT_TRUE(timed.has_value());
    EXPECT_EQ(timed->Times, (BenchmarkTimes{9999, 9999}));
    EXPECT_EQ(ValidationResultLine::Parse("N\tSingle\tB\tFailed")->Passed, false);
    EXPECT_EQ(ValidationResultLine::Parse("N\tSingle\tB\tPassed")->Passed, true);
}

// Texts that are no line of ours, each next to the line it was made from.
TEST(ResultLineParse, RefusesWhatIsNotALineOfOurs) {
    const char* const validations[] = {
        // clang-format off
        "",
        "RegtSubQMVPas1",
        "RegtSubQMVPas1\tDouble\t4",                 // a field short
        "RegtSubQMVPas1\tDouble\t4\tPassed\t",       // a tab at the end
        "\tRegtSubQMVPas1\tDouble\t4\tPassed",       // a tab at the start
        "RegtSubQMVPas1\tDouble\t4\tPassed\tmore",   // a field too many
        "\tDouble\t4\tPassed",                       // no name
        "RegtSubQMVPas1\tdouble\t4\tPassed",         // the word is case-sensitive
        "RegtSubQMVPas1\tQuad\t4\tPassed",
        "RegtSubQMVPas1\t\t4\tPassed",
        "RegtSubQMVPas1\tDouble\tc\tPassed",         // lower-case digit
        "RegtSubQMVPas1\tDouble\tG\tPassed",
        "RegtSubQMVPas1\tDouble\t04\tPassed",        // two digits
        "RegtSubQMVPas1\tDouble\t\tPassed",
        "RegtSubQMVPas1\tDouble\t4\tpassed",
        "RegtSubQMVPas1\tDouble\t4\tPassed\r",       // a line end left on
        "RegtSubQMVPas1\tDouble\t4\tPassed ",
        "Regt\nSubQMVPas1\tDouble\t4\tPassed",
        "RegtSubQMVPas1\tDouble\t4\t12\t12\t24",     // a benchmark line
        // clang-format on
    };
    for (const char* text : validations) {
        EXPECT_FALSE(ValidationResultLine::Parse(text).has_value()) << '"' << text << '"';
    }
    const char* const benchmarks[] = {
        // clang-format off
        "RegtSubQMVPas1\tDouble\t4\t12\t12",         // a field short
        "RegtSubQMVPas1\tDouble\t4\t12\t12\t24\t",
        "RegtSubQMVPas1\tDouble\t4\t12\t12\t25",     // the sum is not the sum
        "RegtSubQMVPas1\tDouble\t4\t12\t12\t",
        "RegtSubQMVPas1\tDouble\t4\t+12\t12\t24",    // no sign
        "RegtSubQMVPas1\tDouble\t4\t-12\t36\t24",
        "RegtSubQMVPas1\tDouble\t4\t012\t12\t24",    // no leading zero
        "RegtSubQMVPas1\tDouble\t4\t-0\t12\t12",
        "RegtSubQMVPas1\tDouble\t4\t12.0\t12\t24",   // whole numbers only
        "RegtSubQMVPas1\tDouble\t4\t1e1\t14\t24",
        "RegtSubQMVPas1\tDouble\t4\t 12\t12\t24",
        "RegtSubQMVPas1\tDouble\t4\t2147483648\t0\t2147483648",  // beyond 32 bits
        "RegtSubQMVPas1\tDouble\t4\tFailed\t9999\t9998",
        "RegtSubQMVPas1\tDouble\t4\tFailed\t9999",
        "RegtSubQMVPas1\tDouble\t4\tfailed\t9999\t9999",
        "RegtSubQMVPas1\tDouble\t4\tPassed\t9999\t9999",
        "RegtSubQMVPas1\tExtended\tx\t12\t12\t24",
        "RegtSubQMVPas1\tSingles\t4\t12\t12\t24",
        "RegtSubQMVPas1\tDouble\t4\tPassed",          // a validation line
        // clang-format on
    };
    for (const char* text : benchmarks) {
        EXPECT_FALSE(BenchmarkResultLine::Parse(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace ostravine
