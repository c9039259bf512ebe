/*
 * Checks how the ranking switches are read from the command line: which precisions to rank, the
 * least effect to count, and the message when an argument cannot be used. The table test feeds
 * whole argument lists to the parser, the locale test guards the reading of the number, and the
 * last test checks which arguments are recognised as belonging to the ranking at all.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "runs/RankSwitches.h"

namespace ostravine {
namespace {

TEST(RankSwitches, PrecisionsAndLeastEffectOrWhyNot) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool requested;
        // Empty together with requested means every precision, which is why a bare "--rank" wins
        // over "--rank=Single". Repeats are dropped in the order first given: Single, Extended,
        // Single gives Single, Extended.
        std::vector<std::string> precisions;
        double leastEffect;
        bool problem;
    };
    const Case cases[] = {
        // clang-format off
        {"nothing of ours", {"-B", "--export-json=a.json"}, false, {}, 0, false},
        {"every precision", {"--rank"}, true, {}, 0, false},
        {"one", {"--rank=Double"}, true, {"Double"}, 0, false},
        {"two, once each, as given", {"--rank=Single", "--rank=Extended", "--rank=Single"}, true,
         {"Single", "Extended"}, 0, false},
        {"all wins over one", {"--rank=Single", "--rank"}, true, {}, 0, false},
        {"an unknown precision", {"--rank=Quad"}, true, {}, 0, true},
        {"the precision's word as the list writes it", {"--rank=double"}, true, {}, 0, true},
        {"a least effect", {"--rank", "--least-effect=0.03"}, true, {}, 0.03, false},
        {"the largest", {"--rank", "--least-effect=0.1"}, true, {}, 0.1, false},
        {"above it", {"--rank", "--least-effect=0.11"}, true, {}, 0, true},
        {"zero", {"--rank", "--least-effect=0"}, true, {}, 0, true},
        {"negative", {"--rank", "--least-effect=-0.05"}, true, {}, 0, true},
        {"no number", {"--rank", "--least-effect=small"}, true, {}, 0, true},
        {"a number and more", {"--rank", "--least-effect=0.05x"}, true, {}, 0, true},
        {"nothing", {"--rank", "--least-effect="}, true, {}, 0, true},
        {"without a ranking", {"-B", "--least-effect=0.05"}, false, {}, 0.05, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        const RankSwitches switches = ParseRankSwitches(c.arguments);
        EXPECT_EQ(switches.Requested, c.requested) << c.what;
        EXPECT_EQ(switches.Problem.empty(), !c.problem) << c.what << ": " << switches.Problem;
        // After a problem the precisions and the least effect are not compared, so those columns
        // carry no promise in such rows.
        if (c.problem) continue;
        EXPECT_EQ(switches.Precisions, c.precisions) << c.what;
        EXPECT_DOUBLE_EQ(switches.LeastEffect, c.leastEffect) << c.what;
    }
}

TEST(RankSwitches, TheLeastEffectReadsAPointWhateverTheLocale) {
    const char* chosen = std::setlocale(LC_ALL, "de_DE.UTF-8");
    // A failed setlocale returns null and changes nothing, so the second locale is tried only when
    // the first is not installed.
    if (chosen == nullptr) chosen = std::setlocale(LC_ALL, "fr_FR.UTF-8");
    const RankSwitches point = ParseRankSwitches({"--rank", "--least-effect=0.07"});
    const RankSwitches comma = ParseRankSwitches({"--rank", "--least-effect=0,07"});
    // The locale belongs to the whole process, so it is put back before the skip below can leave
    // the test.
    std::setlocale(LC_ALL, "C");
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_DOUBLE_EQ(point.LeastEffect, 0.07);
    // A reader that followed the locale would accept "0,07" here and stop at the point in "0.07".
    EXPECT_FALSE(comma.Problem.empty());
}

TEST(RankSwitches, OnlyItsOwnArgumentsAreItsSwitches) {
    // Recognition does not judge the value: "--rank=Quad" and an empty least effect are still
    // ranking switches, though parsing them reports a problem.
    for (const char* ours : {"--rank", "--rank=Double", "--rank=Quad", "--least-effect=0.05", "--least-effect="}) {
        EXPECT_TRUE(IsRankSwitch(ours)) << ours;
    }
    // A bare "--least-effect" is not recognised, unlike a bare "--rank".
    for (const char* other : {"--ranking", "-rank", "--rank-Double", "-B", "--least-effect", "--export-json=x"}) {
        EXPECT_FALSE(IsRankSwitch(other)) << other;
    }
}

}  // namespace
}  // namespace ostravine
