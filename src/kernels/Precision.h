// What the three precisions have in common, as one traits struct each, so
// that tests, benchmarks and drivers are written once over them.
#pragma once

#include <span>

#include "kernels/Candidates.h"

namespace ostravine {

struct ExtendedPrecision {
    using Record = TComplexExtended;
    using Element = long double;
    using Function = TExtendedFunction;
    static constexpr const char* Word = "Extended";
    static constexpr std::span<const CandidateEntry<Function>> Candidates{ExtendedCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Extended;
    static Function& Current() { return ExtendedFunction; }
};

struct DoublePrecision {
    using Record = TComplexDouble;
    using Element = double;
    using Function = TDoubleFunction;
    static constexpr const char* Word = "Double";
    static constexpr std::span<const CandidateEntry<Function>> Candidates{DoubleCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Double;
    static Function& Current() { return DoubleFunction; }
};

struct SinglePrecision {
    using Record = TComplexSingle;
    using Element = float;
    using Function = TSingleFunction;
    static constexpr const char* Word = "Single";
    static constexpr std::span<const CandidateEntry<Function>> Candidates{SingleCandidates};
    static constexpr Function ReferenceCandidate = &RegtSubQMVPas1_Single;
    static Function& Current() { return SingleFunction; }
};

}  // namespace ostravine
