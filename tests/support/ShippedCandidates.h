// What the shipped candidate lists add up to, for tests of runs over all of
// them: every count comes from the lists, which one test alone pins.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kernels/Precision.h"

namespace ostravine::shipped {

inline constexpr std::size_t AllCount = ExtendedPrecision::ShippedCandidates.size() +
                                        DoublePrecision::ShippedCandidates.size() +
                                        SinglePrecision::ShippedCandidates.size();

// "Bench Test" per precision: the selected candidate once, its turn in the
// "Benchmark All", then for each of its n candidates as the chosen one a
// pass over all n and the chosen one again.
template <class P>
constexpr std::size_t BenchTestLinesOf() {
    const std::size_t n = P::ShippedCandidates.size();
    return 1 + n + n * (n + 1);
}
inline constexpr std::size_t BenchTestLines =
    BenchTestLinesOf<ExtendedPrecision>() + BenchTestLinesOf<DoublePrecision>() + BenchTestLinesOf<SinglePrecision>();

// Item text and precision word of every candidate, joined by separator, in
// the order the all-candidate runs take them.
inline std::vector<std::string> InRunOrder(const std::string& separator, bool wordFirst = false) {
    std::vector<std::string> labels;
    const auto add = [&](const auto& list, const char* word) {
        for (const auto& entry : list) {
            labels.push_back(wordFirst ? word + separator + entry.ItemText : entry.ItemText + separator + word);
        }
    };
    add(ExtendedPrecision::ShippedCandidates, ExtendedPrecision::Word);
    add(DoublePrecision::ShippedCandidates, DoublePrecision::Word);
    add(SinglePrecision::ShippedCandidates, SinglePrecision::Word);
    return labels;
}

// The item texts of one precision's list, in item order.
template <class P>
std::vector<std::string> ItemTexts() {
    std::vector<std::string> texts;
    for (const auto& entry : P::ShippedCandidates) texts.emplace_back(entry.ItemText);
    return texts;
}

}  // namespace ostravine::shipped
