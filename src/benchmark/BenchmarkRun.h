// Timing the current candidate of a precision and recording its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"
#include "kernels/Precision.h"
#include "kernels/ResultLineText.h"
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
//
// The loop exists PassCallSites times over, the same code at the same
// alignment, and each routine a pass meets is given a copy of its own: an
// indirect call that has seen several targets is predicted on a slower
// path, which on the processors measured cost most candidates two cycles a
// call and spared others, by the order they ran in rather than by their
// bodies. A call site that only ever calls one routine spares them all
// alike, the empty candidate included.
inline constexpr int PassCallSites = 16;
template <class P>
void BenchmarkPass(const typename P::Record* x, const typename P::Record* y, typename P::Record* z);

// Which of `sites` call sites each routine gets: its own, the first free
// one, as long as one is free; after that the sites are handed out again
// in turn, the one held longest first, and whoever held it before shares it.
class CallSiteSlots {
public:
    explicit CallSiteSlots(int sites);
    int SlotOf(std::uintptr_t routine);

private:
    std::vector<std::uintptr_t> holders_;  // by site; 0 while free
    std::size_t next_ = 0;                 // the site handed out again next
};

// How the pass copies a field of 8 bytes or more. On i386 a general
// register holds 4 bytes, so an 8-byte load, as wide as the candidate's own
// store, needs an SSE register; BenchmarkPass takes that way on a processor
// with SSE. On x86-64 both ways are the same. The i386 pass is written by
// hand (TimedPass32.S), so that around the call it reads only the address
// of the candidate pointer and the array's end from the stack; the x86-64
// one is compiled.
enum class PassCopy { GeneralRegisters, SseRegisters };
template <class P>
void BenchmarkPassCopyingThrough(PassCopy registers, const typename P::Record* x, const typename P::Record* y,
                                 typename P::Record* z);

// The pass through the call site of `routine`, chosen once for a run.
template <class P>
class TimedPass {
public:
    explicit TimedPass(typename P::Function routine);
    TimedPass(typename P::Function routine, PassCopy registers);
    // The copy at a given site, whoever holds it.
    static TimedPass AtSite(int site, PassCopy registers);
    void operator()(const typename P::Record* x, const typename P::Record* y, typename P::Record* z) const;
    int Site() const { return site_; }
    const void* Code() const;  // the entry of the copy

private:
    TimedPass(int site, PassCopy registers) : site_(site), registers_(registers) {}
    int site_;
    PassCopy registers_;
};

// ticks / ticksPerSecond on the x87 unit, stored as a double (seconds),
// times BenchTimeScale and rounded to an integer, all under the x87
// precision and rounding control in force.
std::int32_t ScaledRunTime(std::int64_t ticks, std::int64_t ticksPerSecond);

// A timed run in which the thread had the processor for less than this share
// of the wall time was slowed by other work: it is discarded and run again,
// at most BusyRepeats times, and only while the time spent on discarded
// attempts stays within BusyBudgetShare of the kept runs' time plus
// BusyBudgetSeconds: a burst of load is waited out, a machine that stays
// busy costs at most half as much again. The busy notice names the share
// in whole percent.
inline constexpr int MinimumCpuSharePercent = 98;
inline constexpr double MinimumCpuShare = MinimumCpuSharePercent / 100.0;
inline constexpr int BusyRepeats = 4;
inline constexpr double BusyBudgetShare = 0.5;
inline constexpr double BusyBudgetSeconds = 2.0;

// What the processor-time check made of the timed runs it saw.
struct RunQuality {
    int Runs = 0;        // runs kept
    int Repeated = 0;    // attempts discarded and run again
    int StayedBusy = 0;  // runs kept although every attempt lacked the processor
    // Figures that rest on such runs: a report figure whose fastest run
    // stayed busy, a precise series with more than a quarter of its runs so.
    int BusyFigures = 0;
    double KeptSeconds = 0;       // wall time of the kept runs
    double DiscardedSeconds = 0;  // wall time of the discarded attempts
    // Rounds that the host disturbed (steal time, a slowed probe), whether
    // repeated or not, and of those the ones kept still disturbed after
    // every repeat.
    int DisturbedRounds = 0;
    int StayedDisturbed = 0;
    // The disturbed rounds by what disturbed them (Disturbance): another
    // thread on the core, steal time, a probe slowed in core cycles.
    int DisturbedByCompetitor = 0;
    int DisturbedBySteal = 0;
    int DisturbedByProbe = 0;
    // Precise series with more than a quarter of their short runs left no
    // time for the body, which only a host that slowed every take can do.
    int NoTimeFigures = 0;
    // Nanoseconds per core cycle of each kept round of short runs, in order.
    std::vector<double> RoundClocks;
};
// The process-wide tally; a run is compared with a copy taken before it.
RunQuality& BenchmarkRunQuality();

// One kept run: its ticks and the thread's processor time in nanoseconds
// (negative when the counter cannot tell).
struct TimedRun {
    std::int64_t Ticks = 0;
    std::int64_t CpuNanoseconds = -1;
    bool Busy = false;  // the fastest of its attempts, all of them short of the processor
};

// Before its timed region a run calls the candidate once on every element
// through the trampoline, so that a broken calling convention, a fault or a
// stall on these records is told there and never inside the timed loop.
inline constexpr std::int32_t CheckedCallsPerRun = BenchArraySize;

// The timed region, `passes` passes of BenchmarkPass over the arrays between
// two counter reads, with the thread's processor time read outside them.
// Repeated as MinimumCpuShare says. Throws "QueryPerformanceCounter failed"
// and "Tick counter wrapped around" as RunSubBenchmark does.
template <class P>
TimedRun RunTimed(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter,
                  std::int64_t ticksPerSecond, std::int32_t passes, RunQuality& quality);
// The same around any timed work: passes() runs between the counter reads.
TimedRun RunTimedPasses(const std::function<void()>& passes, PerformanceCounter& counter, std::int64_t ticksPerSecond,
                        RunQuality& quality);

// The counter's frequency; throws "QueryPerformanceFrequency failed" (also
// for a frequency that is not positive).
std::int64_t CounterFrequency(PerformanceCounter& counter);

// The BenchRuns kept runs of a sub-benchmark.
struct SubBenchmarkRuns {
    std::int64_t TicksPerSecond = 0;
    std::vector<TimedRun> Runs;
    std::int64_t FastestTicks() const;  // the first of the smallest
    bool FastestBusy() const;           // whether that run stayed short of the processor
};
template <class P>
SubBenchmarkRuns MeasureSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter,
                                     RunQuality& quality = BenchmarkRunQuality());

// A sub-benchmark over the given arrays: BenchRuns timed runs of
// BenchRepeats + 1 passes, the fastest scaled by ScaledRunTime. Throws
// MessageError "QueryPerformanceFrequency failed" (also for a frequency that
// is not positive), "QueryPerformanceCounter failed" or "Tick counter wrapped
// around"; a fault of the candidate leaves as it arrives.
template <class P>
std::int32_t RunSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter);

// The process-wide data sets; throws MessageError when they have not been created.
BenchmarkDataSets& ExistingDataSets();

// The plain and the aligned sub-benchmark of P over the process-wide data
// sets, which must exist.
template <class P>
std::int32_t BenchmarkPlain(PerformanceCounter& counter = SystemPerformanceCounter());
template <class P>
std::int32_t BenchmarkAligned(PerformanceCounter& counter = SystemPerformanceCounter());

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

#define OSTRAVINE_BENCHMARK_DRIVER_OF(P)                                                                \
    extern template void BenchmarkCurrentCandidate<P>(const std::string&, ReportLines&, SpreadDisplay&, \
                                                      const std::function<void(const std::string&)>&,   \
                                                      PerformanceCounter&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_BENCHMARK_DRIVER_OF)
#undef OSTRAVINE_BENCHMARK_DRIVER_OF

}  // namespace ostravine
