// What the three precisions have in common, as one traits struct each, so
// that tests, benchmarks and drivers are written once over them.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "kernels/Candidates.h"

namespace ostravine {

// Besides its types, candidates (the shipped ones, and the list that also
// holds those loaded from files) and current pointer, a precision knows its
// word: the report's second field, and what its controls in the window are
// named and captioned after; and the two kernels the
// precise view times beside its candidates: the empty candidate, whose runs
// are the timed loop's own cost, and the floor, the candidates' loads and
// stores without their arithmetic.
struct ExtendedPrecision {
    using Record = TComplexExtended;
    using Element = long double;
    using Function = TExtendedFunction;
    static constexpr const char* Word = "Extended";
    static constexpr std::span<const CandidateEntry<Function>> ShippedCandidates{ExtendedCandidates};
    static inline constinit CandidateList<Function> Candidates{ShippedCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Extended;
    static constexpr Function LoopCostEmpty = &LoopCostEmpty_Extended;
    static constexpr Function LoadStoreFloor = &LoadStoreFloor_Extended;
    static Function& Current() { return ExtendedFunction; }
};

struct DoublePrecision {
    using Record = TComplexDouble;
    using Element = double;
    using Function = TDoubleFunction;
    static constexpr const char* Word = "Double";
    static constexpr std::span<const CandidateEntry<Function>> ShippedCandidates{DoubleCandidates};
    static inline constinit CandidateList<Function> Candidates{ShippedCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Double;
    static constexpr Function LoopCostEmpty = &LoopCostEmpty_Double;
    static constexpr Function LoadStoreFloor = &LoadStoreFloor_Double;
    static Function& Current() { return DoubleFunction; }
};

struct SinglePrecision {
    using Record = TComplexSingle;
    using Element = float;
    using Function = TSingleFunction;
    static constexpr const char* Word = "Single";
    static constexpr std::span<const CandidateEntry<Function>> ShippedCandidates{SingleCandidates};
    static inline constinit CandidateList<Function> Candidates{ShippedCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Single;
    static constexpr Function LoopCostEmpty = &LoopCostEmpty_Single;
    static constexpr Function LoadStoreFloor = &LoadStoreFloor_Single;
    static Function& Current() { return SingleFunction; }
};

// The one list of the precisions, in the report's order: its groups stand
// Extended, Double, Single, and so do the data sets and the runs over every
// candidate. Explicit instantiations, which C++ cannot write over a type
// list, take the macro; the list is made from it so the two cannot differ.
#define OSTRAVINE_FOR_EACH_PRECISION(M) M(ExtendedPrecision) M(DoublePrecision) M(SinglePrecision)

template <class... Ps>
struct PrecisionList {
    static constexpr std::size_t Size = sizeof...(Ps);
};

namespace detail {
template <class Ignored, class... Ps>
struct ListAfterFirst {
    using Type = PrecisionList<Ps...>;
};
#define OSTRAVINE_PRECISION_LIST_ENTRY(P) , P
using ListedPrecisions = ListAfterFirst<void OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_PRECISION_LIST_ENTRY)>::Type;
#undef OSTRAVINE_PRECISION_LIST_ENTRY
}  // namespace detail

using Precisions = detail::ListedPrecisions;

// f(std::type_identity<P>{}) for every precision, in list order.
template <class F>
constexpr void ForEachPrecision(F&& f) {
    [&f]<class... Ps>(PrecisionList<Ps...>) { (f(std::type_identity<Ps>{}), ...); }(Precisions{});
}

namespace detail {
template <class P, class... Ps>
constexpr std::size_t IndexIn(PrecisionList<Ps...>) {
    constexpr bool matches[] = {std::is_same_v<P, Ps>...};
    for (std::size_t i = 0; i < sizeof...(Ps); ++i) {
        if (matches[i]) return i;
    }
    throw std::logic_error("not a listed precision");  // a compile error where it is used
}
}  // namespace detail

// The place of P in the list: 0 for Extended, the first group of the report.
template <class P>
inline constexpr std::size_t PrecisionIndex = detail::IndexIn<P>(Precisions{});

// The words in list order.
inline constexpr auto PrecisionWords = []<class... Ps>(PrecisionList<Ps...>) {
    return std::array<std::string_view, sizeof...(Ps)>{Ps::Word...};
}(Precisions{});

// The place of the precision whose word this is, exactly and case-sensitively;
// nothing for any other text.
constexpr std::optional<std::size_t> PrecisionIndexOfWord(std::string_view word) {
    for (std::size_t i = 0; i < PrecisionWords.size(); ++i) {
        if (PrecisionWords[i] == word) return i;
    }
    return std::nullopt;
}

namespace detail {
template <class F, class P, class... Rest>
decltype(auto) WithPrecisionAt(std::size_t index, F& f, PrecisionList<P, Rest...>) {
    if constexpr (sizeof...(Rest) == 0) {
        return f(std::type_identity<P>{});
    } else {
        if (index == 0) return f(std::type_identity<P>{});
        return WithPrecisionAt(index - 1, f, PrecisionList<Rest...>{});
    }
}
}  // namespace detail

// f(std::type_identity<P>{}) for the precision of the word; throws
// std::invalid_argument for a text that is no precision's word.
template <class F>
decltype(auto) WithPrecisionOfWord(std::string_view word, F&& f) {
    const std::optional<std::size_t> index = PrecisionIndexOfWord(word);
    if (!index) throw std::invalid_argument("not a precision word: \"" + std::string(word) + "\"");
    return detail::WithPrecisionAt(*index, f, Precisions{});
}

// A name heads a tab-separated report line, one line of a result file with
// CR LF ends: a candidate's item text may hold none of these. Loaded
// candidates are named after routines, whose names hold none either.
constexpr bool ItemTextsFitAReportLine() {
    bool fit = true;
    ForEachPrecision([&fit]<class P>(std::type_identity<P>) {
        for (const auto& entry : P::ShippedCandidates) {
            const std::string_view text = entry.ItemText;
            fit = fit && !text.empty() && text.find_first_of("\t\r\n") == std::string_view::npos;
        }
    });
    return fit;
}
static_assert(ItemTextsFitAReportLine(), "a candidate's item text must be non-empty, without tab or line end");

}  // namespace ostravine
