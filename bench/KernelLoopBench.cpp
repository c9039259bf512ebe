// Cost per call of every candidate in the workbench's own timed loop, beside
// the obvious whole-record copy, no copy at all and the empty candidate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestKernels.h"
#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "kernels/Precision.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// The loop as one would write it first: the temporary assigned to Z[i] as a
// record, which the compiler turns into one wide move.
template <class P>
[[gnu::noinline]] void WholeRecordCopyPass(const typename P::Record* x, const typename P::Record* y,
                                           typename P::Record* z) {
    using Function = typename P::Function;
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        typename P::Record temporary;
        const Function candidate = *static_cast<volatile Function*>(&P::Current());
        candidate(x[i], y[i], temporary);
        z[i] = temporary;
    }
}

// The candidate writes Z[i] itself: what the candidate costs with no copy.
template <class P>
[[gnu::noinline]] void DirectPass(const typename P::Record* x, const typename P::Record* y, typename P::Record* z) {
    using Function = typename P::Function;
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        const Function candidate = *static_cast<volatile Function*>(&P::Current());
        candidate(x[i], y[i], z[i]);
    }
}

// The Extended instruction sequence (that of RegtSubQMVIA32_1_Extended)
// inlined, back to back: no call, no temporary.
[[gnu::noinline]] void BareExtendedPass(const TComplexExtended* x, const TComplexExtended* y, TComplexExtended* z) {
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        asm volatile(
            "fldt  %[xre]\n\t"
            "fldt  %[yre]\n\t"
            "fsubrp\n\t"
            "fstpt %[zre]\n\t"
            "fldt  %[xim]\n\t"
            "fldt  %[yim]\n\t"
            "fsubrp\n\t"
            "fstpt %[zim]"
            : [zre] "=m"(z[i].Re), [zim] "=m"(z[i].Im)
            : [xre] "m"(x[i].Re), [yre] "m"(y[i].Re), [xim] "m"(x[i].Im), [yim] "m"(y[i].Im));
    }
}

template <class P>
void TimeLoop(benchmark::State& state, typename P::Function candidate,
              void (*pass)(const typename P::Record*, const typename P::Record*, typename P::Record*),
              const BenchmarkArrays<typename P::Record>& arrays, bool checkZ) {
    P::Current() = candidate;
    for (std::int32_t i = 0; i < BenchArraySize; ++i) arrays.Z[i] = typename P::Record{1, 1};
    // The workbench's loop through the call site of the candidate, chosen
    // once as a run chooses it.
    const TimedPass<P> timed(candidate);
    for (auto _ : state) {
        if (pass == &BenchmarkPass<P>) {
            timed(arrays.X, arrays.Y, arrays.Z);
        } else {
            pass(arrays.X, arrays.Y, arrays.Z);
        }
        benchmark::ClobberMemory();
    }
    // The copy must have happened: with X = Y every Z field is zero. The
    // empty candidate leaves its temporary unwritten, so only the others.
    for (std::int32_t i = 0; checkZ && i < BenchArraySize; ++i) {
        if (arrays.Z[i].Re != 0 || arrays.Z[i].Im != 0) {
            state.SkipWithError("Z is not zero after the loop");
            break;
        }
    }
    state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * BenchArraySize,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Other work on the machine only ever adds time, so with repetitions
// (--benchmark_repetitions) the fastest one is the figure to compare.
void WithMinimum(benchmark::internal::Benchmark* benchmark) {
    benchmark->ComputeStatistics(
        "min", [](const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); });
}

template <class P>
void RegisterPrecision(const BenchmarkDataSets& sets, typename P::Function empty) {
    struct Loop {
        const char* name;
        void (*pass)(const typename P::Record*, const typename P::Record*, typename P::Record*);
    };
    const Loop loops[] = {
        // clang-format off
        {"Workbench", &BenchmarkPass<P>},
        {"WholeRecordCopy", &WholeRecordCopyPass<P>},
        {"NoCopy", &DirectPass<P>},
        // clang-format on
    };
    const auto arrays = sets.Plain<P>();
    for (const Loop& loop : loops) {
        const std::string stem = std::string(loop.name) + "/" + P::Word + "/";
        WithMinimum(benchmark::RegisterBenchmark((stem + "TestEmpty").c_str(), [=](benchmark::State& state) {
            TimeLoop<P>(state, empty, loop.pass, arrays, false);
        }));
        for (const auto& entry : P::Candidates) {
            WithMinimum(benchmark::RegisterBenchmark((stem + entry.ItemText).c_str(), [=](benchmark::State& state) {
                TimeLoop<P>(state, entry.Routine, loop.pass, arrays, true);
            }));
        }
    }
}

}  // namespace
}  // namespace ostravine

int main(int argc, char** argv) {
    using namespace ostravine;
    // The workbench's own x87 setting.
    InitialiseFpuAtStartup();
    static const BenchmarkDataSets sets;
    RegisterPrecision<ExtendedPrecision>(sets, &TestEmpty_Extended);
    RegisterPrecision<DoublePrecision>(sets, &TestEmpty_Double);
    RegisterPrecision<SinglePrecision>(sets, &TestEmpty_Single);
    const auto extended = sets.Plain<ExtendedPrecision>();
    WithMinimum(benchmark::RegisterBenchmark("BareSequence/Extended/RegtSubQMVIA32_1", [=](benchmark::State& state) {
        for (auto _ : state) {
            BareExtendedPass(extended.X, extended.Y, extended.Z);
            benchmark::ClobberMemory();
        }
        state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * BenchArraySize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }));
    // A chain of dependent one-cycle additions, each one register wide (a
    // 64-bit one takes two instructions in the 32-bit build): its ns per
    // addition is the length of a clock cycle, to turn the ns per call above
    // into cycles.
    WithMinimum(benchmark::RegisterBenchmark("ClockCycle/DependentAdd", [](benchmark::State& state) {
        std::uintptr_t chain = 0;
        for (auto _ : state) {
            for (int i = 0; i < 1000; ++i) asm volatile("add $1, %0" : "+r"(chain));
        }
        benchmark::DoNotOptimize(chain);
        state.counters["ns/call"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
