// The timed loop, the six sub-benchmarks as one, and the driver of a precision.
#include "benchmark/BenchmarkRun.h"

#include <array>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "kernels/CandidateCall.h"
#include "platform/CallArea.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"
#include "benchmark/Timings.h"

namespace ostravine {

namespace {

// Copies one piece through a general register. The empty asm makes the
// piece opaque, so the compiler cannot merge neighbouring pieces into one
// wide move: a load wider than the store that wrote its bytes is not
// forwarded from that store and waits for it to reach the cache, which
// would cost more than most candidates.
template <class Piece>
inline void CopyPiece(const unsigned char* from, unsigned char* to) {
    Piece piece;
    std::memcpy(&piece, from, sizeof piece);
    asm("" : "+r"(piece));
    std::memcpy(to, &piece, sizeof piece);
}

// The recursion is resolved at compile time and takes the widest piece that still fits. A field of
// 10 bytes becomes pieces of 8 and 2 on x86-64, and of 4, 4 and 2 on i386.
template <std::size_t Bytes>
inline void CopyBytes(const unsigned char* from, unsigned char* to) {
    if constexpr (Bytes >= sizeof(std::uintptr_t)) {
        CopyPiece<std::uintptr_t>(from, to);
        CopyBytes<Bytes - sizeof(std::uintptr_t)>(from + sizeof(std::uintptr_t), to + sizeof(std::uintptr_t));
    } else if constexpr (Bytes >= 4) {
        CopyPiece<std::uint32_t>(from, to);
        CopyBytes<Bytes - 4>(from + 4, to + 4);
    } else if constexpr (Bytes >= 2) {
        CopyPiece<std::uint16_t>(from, to);
        CopyBytes<Bytes - 2>(from + 2, to + 2);
    } else {
        // A leftover single byte does not compile: there is no one-byte piece, so every field must
        // have an even number of value bytes.
        static_assert(Bytes == 0);
    }
}

// The length is ValueBytes<Element>, not sizeof(Element). Where the two differ, the remaining
// bytes of the target keep what they held.
template <class Element>
inline void CopyElement(const Element& from, Element& to) {
    CopyBytes<ValueBytes<Element>>(reinterpret_cast<const unsigned char*>(&from),
                                   reinterpret_cast<unsigned char*>(&to));
}

// Decided once, outside every timed region.
const PassCopy PassCopyOfThisProcessor = ProcessorReportsSse() ? PassCopy::SseRegisters : PassCopy::GeneralRegisters;

// One of the PassCallSites copies; no_icf keeps the copies apart, which
// would otherwise be folded into one for being the same code.
template <class P, int Site>
[[gnu::noinline, gnu::no_icf]] void CompiledPass(const typename P::Record* x, const typename P::Record* y,
                                                 typename P::Record* z) {
    using Function = typename P::Function;
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        // The candidate writes here and not into z[i], so the copy of both fields is part of the
        // work timed for each call.
        typename P::Record temporary;
        // A new selection takes effect at the next call.
        const Function candidate = *static_cast<volatile Function*>(&P::Current());
        candidate(x[i], y[i], temporary);
        CopyElement(temporary.Re, z[i].Re);
        CopyElement(temporary.Im, z[i].Im);
    }
}

template <class P>
using PassFunction = void (*)(const typename P::Record*, const typename P::Record*, typename P::Record*);

template <class P, int... Sites>
constexpr std::array<PassFunction<P>, PassCallSites> CompiledPassesOf(std::integer_sequence<int, Sites...>) {
    return {&CompiledPass<P, Sites>...};
}
template <class P>
constexpr std::array<PassFunction<P>, PassCallSites> CompiledPasses =
    CompiledPassesOf<P>(std::make_integer_sequence<int, PassCallSites>{});

// The call site each routine of P was given. Runs of one precision may come
// from more than one thread (a test's, the run thread).
template <class P>
int SiteOf(typename P::Function routine) {
    static std::mutex guard;
    static CallSiteSlots slots(PassCallSites);
    const std::lock_guard lock(guard);
    return slots.SlotOf(reinterpret_cast<std::uintptr_t>(routine));
}

#if defined(__i386__)
}  // namespace

// TimedPass32.S: the same pass by hand, PassCallSites copies of each.
// Compiled for i386 it reloads three values from the stack for every call,
// which costs a cycle a call.
template <class Record, class Function>
using HandWrittenPassFunction = void (*)(const Record* x, const Record* y, Record* z, Function* current,
                                         std::int32_t count);
extern "C" {
extern const HandWrittenPassFunction<TComplexExtended, TExtendedFunction> TimedPass32ExtendedSseSites[PassCallSites];
extern const HandWrittenPassFunction<TComplexExtended, TExtendedFunction> TimedPass32ExtendedGprSites[PassCallSites];
extern const HandWrittenPassFunction<TComplexDouble, TDoubleFunction> TimedPass32DoubleSseSites[PassCallSites];
extern const HandWrittenPassFunction<TComplexDouble, TDoubleFunction> TimedPass32DoubleGprSites[PassCallSites];
extern const HandWrittenPassFunction<TComplexSingle, TSingleFunction> TimedPass32SingleSites[PassCallSites];
}

namespace {

// The hand-written passes of each precision, for each way of copying a field.
template <class P>
struct HandWrittenPasses;
template <>
struct HandWrittenPasses<ExtendedPrecision> {
    static constexpr auto& Sse = TimedPass32ExtendedSseSites;
    static constexpr auto& Gpr = TimedPass32ExtendedGprSites;
};
template <>
struct HandWrittenPasses<DoublePrecision> {
    static constexpr auto& Sse = TimedPass32DoubleSseSites;
    static constexpr auto& Gpr = TimedPass32DoubleGprSites;
};
// Its fields are 4 bytes: a general register is as wide as the candidate's store.
template <>
struct HandWrittenPasses<SinglePrecision> {
    static constexpr auto& Sse = TimedPass32SingleSites;
    static constexpr auto& Gpr = TimedPass32SingleSites;
};
#endif

// FISTP: rounds with the x87 rounding control in force.
std::int32_t RoundOnX87(long double value) {
    // FISTP pops the x87 stack, and the "st" clobber tells the compiler that the value is gone
    // from it. With the invalid-operation exception masked, a NaN or a value outside 32 bits is
    // stored as -2147483648.
    std::int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

}  // namespace

CallSiteSlots::CallSiteSlots(int sites) : holders_(static_cast<std::size_t>(sites), 0) {}

int CallSiteSlots::SlotOf(std::uintptr_t routine) {
    for (std::size_t site = 0; site < holders_.size(); ++site) {
        if (holders_[site] == routine) return static_cast<int>(site);
    }
    for (std::size_t site = 0; site < holders_.size(); ++site) {
        if (holders_[site] == 0) {
            holders_[site] = routine;
            return static_cast<int>(site);
        }
    }
    const std::size_t site = next_;
    next_ = (next_ + 1) % holders_.size();
    holders_[site] = routine;
    return static_cast<int>(site);
}

template <class P>
TimedPass<P>::TimedPass(typename P::Function routine) : TimedPass(routine, PassCopyOfThisProcessor) {}

template <class P>
TimedPass<P>::TimedPass(typename P::Function routine, PassCopy registers)
    : site_(SiteOf<P>(routine)), registers_(registers) {}

template <class P>
TimedPass<P> TimedPass<P>::AtSite(int site, PassCopy registers) {
    if (site < 0 || site >= PassCallSites) throw std::out_of_range("no such call site");
    return TimedPass(site, registers);
}

template <class P>
void TimedPass<P>::operator()(const typename P::Record* x, const typename P::Record* y, typename P::Record* z) const {
    const auto at = static_cast<std::size_t>(site_);
#if defined(__i386__)
    using Passes = HandWrittenPasses<P>;
    (registers_ == PassCopy::SseRegisters ? Passes::Sse[at] : Passes::Gpr[at])(x, y, z, &P::Current(), BenchArraySize);
#else
    CompiledPasses<P>[at](x, y, z);
#endif
}

template <class P>
const void* TimedPass<P>::Code() const {
    const auto at = static_cast<std::size_t>(site_);
#if defined(__i386__)
    using Passes = HandWrittenPasses<P>;
    return reinterpret_cast<const void*>(registers_ == PassCopy::SseRegisters ? Passes::Sse[at] : Passes::Gpr[at]);
#else
    return reinterpret_cast<const void*>(CompiledPasses<P>[at]);
#endif
}

template <class P>
void BenchmarkPassCopyingThrough(PassCopy registers, const typename P::Record* x, const typename P::Record* y,
                                 typename P::Record* z) {
    TimedPass<P>(P::Current(), registers)(x, y, z);
}

template <class P>
void BenchmarkPass(const typename P::Record* x, const typename P::Record* y, typename P::Record* z) {
    TimedPass<P>(P::Current())(x, y, z);
}

// The divisor must not be zero, which CounterFrequency ensures for the benchmark's own calls. With
// rounding to nearest, 5015000 ticks at 10000000 per second are 0.5015 seconds, times 300 is
// 150.45, and the result is 150.
std::int32_t ScaledRunTime(std::int64_t ticks, std::int64_t ticksPerSecond) {
    const long double quotient = static_cast<long double>(ticks) / static_cast<long double>(ticksPerSecond);
    // Stored as a double: the store rounds under the x87 rounding control.
    volatile double seconds = static_cast<double>(quotient);
    // Both factors are widened so that the product is formed on the x87 unit too, under the same
    // control word as the division.
    return RoundOnX87(static_cast<long double>(seconds) * static_cast<long double>(BenchTimeScale));
}

RunQuality& BenchmarkRunQuality() {
    static RunQuality quality;
    return quality;
}

// The frequency later serves as a divisor, so zero and negative values are refused here. Starting
// from 0 also catches a query that reports success without storing anything.
std::int64_t CounterFrequency(PerformanceCounter& counter) {
    std::int64_t frequency = 0;
    if (!counter.QueryFrequency(frequency) || frequency <= 0) {
        throw MessageError("QueryPerformanceFrequency failed");
    }
    return frequency;
}

// Results go straight into Z, without the temporary of the timed pass. The timed passes that
// follow write the same elements again.
template <class P>
void CheckedPass(const BenchmarkArrays<typename P::Record>& arrays) {
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        CallCandidate(P::Current(), &arrays.X[i], &arrays.Y[i], &arrays.Z[i]);
    }
}

template <class P>
TimedRun RunTimed(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter,
                  std::int64_t ticksPerSecond, std::int32_t passes, RunQuality& quality) {
    // Outside the timed region: the watchdog's timer is set here, and one
    // pass through the trampoline meets, where it is told, whatever the
    // candidate does to registers, stack or flags on these records. The
    // timed passes call it bare; a fault or a stall there still lands.
    const CallWatch watch;
    CheckedPass<P>(arrays);
    CallArea& area = ThisThreadsCallArea();
    const TimedPass<P> pass(P::Current());
    return RunTimedPasses(
        [&] {
            auto timedPasses = [&] {
                for (std::int32_t done = 0; done < passes; ++done) {
                    NoteProgress(area);
                    pass(arrays.X, arrays.Y, arrays.Z);
                }
            };
            RunLanded(timedPasses);
        },
        counter, ticksPerSecond, quality);
}

// Makes up to BusyRepeats + 1 attempts. The first one that had the processor is returned at once,
// even if an earlier busy attempt took fewer ticks. If none had it, the fastest attempt is
// returned with Busy set.
TimedRun RunTimedPasses(const std::function<void()>& passes, PerformanceCounter& counter, std::int64_t ticksPerSecond,
                        RunQuality& quality) {
    TimedRun fastest;
    for (int attempt = 0;; ++attempt) {
        std::int64_t cpuStart = 0;
        std::int64_t cpuStop = 0;
        bool cpuKnown = counter.QueryThreadCpuTime(cpuStart);
        std::int64_t start = 0;
        std::int64_t stop = 0;
        if (!counter.QueryCounter(start)) throw MessageError("QueryPerformanceCounter failed");
        passes();
        if (!counter.QueryCounter(stop)) throw MessageError("QueryPerformanceCounter failed");
        // The query stands before && so that it is made even if the first reading failed. Both
        // readings must succeed, otherwise CpuNanoseconds is -1 and the attempt is kept unchecked.
        cpuKnown = counter.QueryThreadCpuTime(cpuStop) && cpuKnown;
        // Subtracted as unsigned so that a wild reading cannot overflow.
        const auto duration =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start));
        if (duration < 0) throw MessageError("Tick counter wrapped around");
        const TimedRun run{duration, cpuKnown ? cpuStop - cpuStart : -1, false};
        const long double wallNanoseconds =
            static_cast<long double>(duration) * 1e9L / static_cast<long double>(ticksPerSecond);
        // For 1000000 ticks at 10000000 per second the wall time is 100000000 ns, so 97000000 ns
        // of processor time falls short of the 98 percent and 99000000 ns passes. A duration of
        // zero has no share to judge and passes as well.
        const bool hadProcessor = !cpuKnown || duration == 0 ||
                                  static_cast<long double>(run.CpuNanoseconds) >= MinimumCpuShare * wallNanoseconds;
        const double seconds = static_cast<double>(wallNanoseconds / 1e9L);
        if (hadProcessor) {
            ++quality.Runs;
            quality.KeptSeconds += seconds;
            return run;
        }
        // The test for attempt 0 is needed because a default TimedRun has 0 ticks, which no real
        // attempt could beat.
        if (attempt == 0 || run.Ticks < fastest.Ticks) fastest = run;
        // The tally spans all runs recorded in quality, so earlier kept runs pay for later
        // repeats. With 10 seconds kept the limit is 0.5 * 10 + 2 = 7 seconds: with 6 already
        // discarded, a busy attempt of 1.5 seconds ends the loop.
        const bool withinBudget =
            quality.DiscardedSeconds + seconds <= BusyBudgetShare * quality.KeptSeconds + BusyBudgetSeconds;
        if (attempt == BusyRepeats || !withinBudget) break;
        ++quality.Repeated;
        quality.DiscardedSeconds += seconds;
    }
    // Other work only ever adds time: of attempts that all lacked the
    // processor, the fastest comes closest.
    fastest.Busy = true;
    ++quality.Runs;
    // Computed again from the ticks, because the fastest attempt need not be the last one, whose
    // seconds the loop held.
    quality.KeptSeconds += static_cast<double>(fastest.Ticks) / static_cast<double>(ticksPerSecond);
    ++quality.StayedBusy;
    return fastest;
}

// at(0) throws std::out_of_range when there are no runs, so an empty set never yields a figure.
std::int64_t SubBenchmarkRuns::FastestTicks() const {
    std::int64_t fastest = Runs.at(0).Ticks;
    for (std::size_t run = 1; run < Runs.size(); ++run) {
        if (Runs[run].Ticks < fastest) fastest = Runs[run].Ticks;
    }
    return fastest;
}

// On a tie the earliest run decides: with 900 ticks busy, then 900 ticks not busy, the answer is
// true.
bool SubBenchmarkRuns::FastestBusy() const {
    const std::int64_t fastest = FastestTicks();
    for (const TimedRun& run : Runs) {
        if (run.Ticks == fastest) return run.Busy;
    }
    return false;
}

template <class P>
SubBenchmarkRuns MeasureSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter,
                                     RunQuality& quality) {
    SubBenchmarkRuns runs;
    // Queried once and stored with the runs, so that the later scaling divides by the same
    // frequency that the processor-time check used.
    runs.TicksPerSecond = CounterFrequency(counter);
    runs.Runs.reserve(BenchRuns);
    for (std::int32_t run = 0; run < BenchRuns; ++run) {
        runs.Runs.push_back(RunTimed<P>(arrays, counter, runs.TicksPerSecond, BenchRepeats + 1, quality));
    }
    // At most one is added per figure. A busy run that is not the fastest does not shape the
    // figure and is not counted here.
    if (runs.FastestBusy()) ++quality.BusyFigures;
    return runs;
}

template <class P>
std::int32_t RunSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter) {
    const SubBenchmarkRuns runs = MeasureSubBenchmark<P>(arrays, counter);
    return ScaledRunTime(runs.FastestTicks(), runs.TicksPerSecond);
}

BenchmarkDataSets& ExistingDataSets() {
    BenchmarkDataSets* sets = BenchmarkData();
    if (sets == nullptr) throw MessageError("The benchmark data sets have not been created");
    return *sets;
}

template <class P>
std::int32_t BenchmarkPlain(PerformanceCounter& counter) {
    return RunSubBenchmark<P>(ExistingDataSets().Plain<P>(), counter);
}

template <class P>
std::int32_t BenchmarkAligned(PerformanceCounter& counter) {
    return RunSubBenchmark<P>(ExistingDataSets().Aligned<P>(), counter);
}

template <class P>
void BenchmarkCurrentCandidate(const std::string& name, ReportLines& report, SpreadDisplay& display,
                               const std::function<void(const std::string&)>& showRuntime,
                               PerformanceCounter& counter) {
    const char digit = AddressDigit(P::Current());
    const typename P::Function routine = P::Current();
    const ControlStateRestorer restorer;
    try {
        const auto [plain, aligned] = RunGuarded([&counter] {
            SubBenchmarkRuns plainRuns = MeasureSubBenchmark<P>(ExistingDataSets().Plain<P>(), counter);
            SubBenchmarkRuns alignedRuns = MeasureSubBenchmark<P>(ExistingDataSets().Aligned<P>(), counter);
            return std::pair{std::move(plainRuns), std::move(alignedRuns)};
        });
        const std::int32_t plainTime = ScaledRunTime(plain.FastestTicks(), plain.TicksPerSecond);
        const std::int32_t alignedTime = ScaledRunTime(aligned.FastestTicks(), aligned.TicksPerSecond);
        LogReportRuns<P>(Timings(), name, routine, plain, aligned);
        showRuntime(std::to_string(std::int64_t{plainTime} + alignedTime));
        report.Add(BenchmarkResultLine::Of<P>(name, digit, BenchmarkTimes{plainTime, alignedTime}).Text());
        GroupByPrecision(report);
        SortByRuntime(report);
        UpdateMaxSpread(report, display);
    } catch (...) {
        // Whatever failed, the message stays here: the report records the
        // candidate as failed and the run goes on.
        report.Add(BenchmarkResultLine::Of<P>(name, digit, std::nullopt).Text());
    }
}

#define OSTRAVINE_INSTANTIATE(P)                                                                                      \
    template class TimedPass<P>;                                                                                      \
    template void BenchmarkPass<P>(const P::Record*, const P::Record*, P::Record*);                                   \
    template void BenchmarkPassCopyingThrough<P>(PassCopy, const P::Record*, const P::Record*, P::Record*);           \
    template std::int32_t RunSubBenchmark<P>(const BenchmarkArrays<P::Record>&, PerformanceCounter&);                 \
    template TimedRun RunTimed<P>(const BenchmarkArrays<P::Record>&, PerformanceCounter&, std::int64_t, std::int32_t, \
                                  RunQuality&);                                                                       \
    template SubBenchmarkRuns MeasureSubBenchmark<P>(const BenchmarkArrays<P::Record>&, PerformanceCounter&,          \
                                                     RunQuality&);                                                    \
    template std::int32_t BenchmarkPlain<P>(PerformanceCounter&);                                                     \
    template std::int32_t BenchmarkAligned<P>(PerformanceCounter&);                                                   \
    template void BenchmarkCurrentCandidate<P>(const std::string&, ReportLines&, SpreadDisplay&,                      \
                                               const std::function<void(const std::string&)>&, PerformanceCounter&);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_INSTANTIATE)
#undef OSTRAVINE_INSTANTIATE

}  // namespace ostravine
