// The precision list and what each precision's traits say about it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/Precision.h"

namespace ostravine {
namespace {

// The report groups Extended, Double, Single; everything over all
// precisions follows the list, so its order is the report's.
TEST(PrecisionList, IsInTheReportsOrderAndIndexedByIt) {
    std::vector<std::string> visited;
    ForEachPrecision([&visited]<class P>(std::type_identity<P>) {
        EXPECT_EQ(PrecisionIndex<P>, visited.size());
        EXPECT_EQ(PrecisionWords[PrecisionIndex<P>], P::Word);
        EXPECT_EQ(PrecisionIndexOfWord(P::Word), PrecisionIndex<P>);
        visited.emplace_back(P::Word);
    });
    EXPECT_EQ(visited, (std::vector<std::string>{"Extended", "Double", "Single"}));
    EXPECT_EQ(Precisions::Size, visited.size());
}

TEST(PrecisionIndexOfWord, KnowsOnlyTheExactWords) {
    for (const char* text : {"", "extended", "DOUBLE", "Single ", " Single", "Quad", "Doubl", "Double\t"}) {
        EXPECT_FALSE(PrecisionIndexOfWord(text).has_value()) << '"' << text << '"';
    }
}

TEST(WithPrecisionOfWord, HandsTheWordsPrecisionToTheWork) {
    const auto recordSize = [](std::string_view word) {
        return WithPrecisionOfWord(word, []<class P>(std::type_identity<P>) { return sizeof(typename P::Record); });
    };
    EXPECT_EQ(recordSize("Extended"), sizeof(TComplexExtended));
    EXPECT_EQ(recordSize("Double"), sizeof(TComplexDouble));
    EXPECT_EQ(recordSize("Single"), sizeof(TComplexSingle));
    EXPECT_THROW(recordSize("Quad"), std::invalid_argument);
    EXPECT_THROW(recordSize("single"), std::invalid_argument);
}

TEST(PrecisionTraits, ReferToTheirOwnRecordsAndCandidates) {
    ForEachPrecision([]<class P>(std::type_identity<P>) {
        EXPECT_TRUE((std::is_same_v<decltype(P::Record::Re), typename P::Element>)) << P::Word;
        ASSERT_FALSE(P::Candidates.empty()) << P::Word;
        // The reference is the list's first candidate, the plain one.
        EXPECT_EQ(P::Candidates.front().Routine, P::ReferenceCandidate) << P::Word;
    });
}

}  // namespace
}  // namespace ostravine
