// Timing the current candidate of a precision and recording its line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "benchmark/BenchmarkData.h"
#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"
#include "kernels/Precision.h"
#include "platform/PerformanceCounter.h"

namespace ostravine {

inline constexpr std::int32_t BenchRepeats = 20000;  // passes counted 0..BenchRepeats: 20001
inline constexpr std::int32_t BenchRuns = 3;
inline constexpr double BenchTimeScale = 300.0;

// One pass of the timed loop over BenchArraySize elements: the current
// candidate of P, its pointer read for every call, on X[i] and Y[i] into a
// temporary, and the temporary copied into Z[i] field by field, each field
// with loads as wide as the candidate's own stores so that they are
// forwarded from them. Nothing else.
template <class P>
void BenchmarkPass(const typename P::Record* x, const typename P::Record* y, typename P::Record* z);

// ticks / ticksPerSecond on the x87 unit, stored as a double (seconds),
// times BenchTimeScale and rounded to an integer, all under the x87
// precision and rounding control in force.
std::int32_t ScaledRunTime(std::int64_t ticks, std::int64_t ticksPerSecond);

// A sub-benchmark over the given arrays: BenchRuns timed runs of
// BenchRepeats + 1 passes, the fastest scaled by ScaledRunTime. Throws
// MessageError "QueryPerformanceFrequency failed" (also for a frequency that
// is not positive), "QueryPerformanceCounter failed" or "Tick counter wrapped
// around"; a fault of the candidate leaves as it arrives.
template <class P>
std::int32_t RunSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter);

// The plain and the aligned sub-benchmark of P over the process-wide data
// sets, which must exist.
template <class P>
std::int32_t BenchmarkPlain(PerformanceCounter& counter = SystemPerformanceCounter());
template <class P>
std::int32_t BenchmarkAligned(PerformanceCounter& counter = SystemPerformanceCounter());

// "name<TAB>word<TAB>digit<TAB>plain<TAB>aligned<TAB>plain+aligned"
std::string BenchmarkResultLine(const std::string& name, const std::string& word, char addressDigit,
                                std::int32_t plain, std::int32_t aligned);
// "name<TAB>word<TAB>digit<TAB>Failed<TAB>9999<TAB>9999"
std::string BenchmarkFailureLine(const std::string& name, const std::string& word, char addressDigit);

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
