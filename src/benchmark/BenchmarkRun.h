// Timing the current candidate of a precision and recording its line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"
#include "kernels/Precision.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

inline constexpr std::int32_t BenchRepeats = 20000;  // passes counted 0..BenchRepeats: 20001
inline constexpr std::int32_t BenchRuns = 3;
inline constexpr double BenchTimeScale = 300.0;

// The driver of one precision: the plain then the aligned sub-benchmark of
// the current candidate, under the fault guard; on success showRuntime gets
// the sum and the report gets "name, word, digit, plain, aligned, sum"
// followed by GroupByPrecision, SortByRuntime and UpdateMaxSpread; on any
// failure the report gets "name, word, digit, Failed, 9999, 9999". Never throws.
// The data sets must exist (CreateBenchmarkDataSets).
template <class P>
void BenchmarkCurrentCandidate(const std::string& name, ReportLines& report, SpreadDisplay& display,
                               const std::function<void(const std::string&)>& showRuntime,
                               PerformanceCounter& counter = SystemPerformanceCounter());

extern template void BenchmarkCurrentCandidate<ExtendedPrecision>(
    const std::string&, ReportLines&, SpreadDisplay&, const std::function<void(const std::string&)>&,
    PerformanceCounter&);
extern template void BenchmarkCurrentCandidate<DoublePrecision>(
    const std::string&, ReportLines&, SpreadDisplay&, const std::function<void(const std::string&)>&,
    PerformanceCounter&);
extern template void BenchmarkCurrentCandidate<SinglePrecision>(
    const std::string&, ReportLines&, SpreadDisplay&, const std::function<void(const std::string&)>&,
    PerformanceCounter&);

}  // namespace ostravine
