/*
 * Keeps what has been timed: candidates with a runner that can time them again, and series of
 * per-call samples. LogReportRuns takes the raw runs of a finished report, has SampleOf turn ticks
 * into nanoseconds, and files them under precision, name and variant beside a runner made by
 * RunnerOf. Lookups are linear searches through two vectors, so a reference or pointer handed out
 * holds only until a later insertion into the same vector. Nothing here locks the log.
 */
#include "benchmark/Timings.h"

#include <algorithm>
#include <utility>

#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

namespace ostravine {

const char* VariantWord(BenchVariant variant) { return variant == BenchVariant::Plain ? "plain" : "aligned"; }

// With a counter of 10,000,000 ticks per second, 50,000 ticks are 5,000,000 ns; over 1,000,000
// calls that is 5 ns per call. Both passes and ticksPerSecond must be above zero, as they end up
// in divisors.
RunSample SampleOf(const TimedRun& run, std::int64_t ticksPerSecond, std::int32_t passes) {
    RunSample sample;
    sample.Calls = std::int64_t{passes} * BenchArraySize;
    const double wallNs = static_cast<double>(run.Ticks) * 1e9 / static_cast<double>(ticksPerSecond);
    sample.NsPerCall = wallNs / static_cast<double>(sample.Calls);
    // A negative time means the system gave none; the sample then keeps its own "unknown" value of
    // -1.
    if (run.CpuNanoseconds >= 0) {
        sample.CpuNsPerCall = static_cast<double>(run.CpuNanoseconds) / static_cast<double>(sample.Calls);
    }
    sample.Busy = run.Busy;
    return sample;
}

template <class P>
CandidateRunner RunnerOf(typename P::Function routine) {
    return [routine](BenchVariant variant, std::int32_t passes, PerformanceCounter& counter,
                     std::int64_t ticksPerSecond, RunQuality& quality) {
        const BenchmarkDataSets& sets = ExistingDataSets();
        const auto arrays = variant == BenchVariant::Plain ? sets.Plain<P>() : sets.Aligned<P>();
        // Takes the old routine before the assignment below and puts it back on every way out, an
        // exception included. The restorer is declared later, so the control registers are put
        // back first.
        struct CurrentFor {
            typename P::Function saved = P::Current();
            ~CurrentFor() { P::Current() = saved; }
        } current;
        P::Current() = routine;
        const ControlStateRestorer restorer;
        return RunGuarded([&] { return RunTimed<P>(arrays, counter, ticksPerSecond, passes, quality); });
    };
}

TimedCandidate& TimingLog::Remember(TimedCandidate candidate) {
    for (TimedCandidate& known : candidates_) {
        // The candidate passed in is dropped here, its runner too, so a name keeps the routine it
        // was first logged with.
        if (known.Precision == candidate.Precision && known.Name == candidate.Name) return known;
    }
    candidates_.push_back(std::move(candidate));
    return candidates_.back();
}

TimingSeries& TimingLog::Series(const std::string& precision, const std::string& name, BenchVariant variant) {
    for (TimingSeries& series : series_) {
        if (series.Precision == precision && series.Name == name && series.Variant == variant) return series;
    }
    // Asking for an unknown series creates it empty; FindSeries is the lookup that leaves the log
    // as it is.
    series_.push_back(TimingSeries{precision, name, variant, {}, {}});
    return series_.back();
}

const TimingSeries* TimingLog::FindSeries(const std::string& precision, const std::string& name,
                                          BenchVariant variant) const {
    for (const TimingSeries& series : series_) {
        if (series.Precision == precision && series.Name == name && series.Variant == variant) return &series;
    }
    return nullptr;
}

TimingLog& Timings() {
    static TimingLog log;
    return log;
}

template <class P>
void LogReportRuns(TimingLog& log, const std::string& name, typename P::Function routine, const SubBenchmarkRuns& plain,
                   const SubBenchmarkRuns& aligned) {
    log.Remember(TimedCandidate{P::Word, name, RunnerOf<P>(routine), KernelExtentOf(routine), false, false});
    for (const auto& [variant, runs] :
         {std::pair{BenchVariant::Plain, &plain}, std::pair{BenchVariant::Aligned, &aligned}}) {
        TimingSeries& series = log.Series(P::Word, name, variant);
        for (const TimedRun& run : runs->Runs) {
            // The pass count must match what the report's loop ran, or every per-call figure is
            // off by the same factor.
            series.ReportRuns.push_back(SampleOf(run, runs->TicksPerSecond, BenchRepeats + 1));
        }
    }
}

#define OSTRAVINE_INSTANTIATE(P)                                                                         \
    template CandidateRunner RunnerOf<P>(P::Function);                                                   \
    template void LogReportRuns<P>(TimingLog&, const std::string&, P::Function, const SubBenchmarkRuns&, \
                                   const SubBenchmarkRuns&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_INSTANTIATE)
#undef OSTRAVINE_INSTANTIATE

}  // namespace ostravine
