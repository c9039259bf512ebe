// The report's own schedule (every candidate's plain and aligned runs,
// interleaved round by round, as "Benchmark All" and -B time them) with the
// empty candidate of each precision among them: its figures are what the
// called loop costs around a body that does nothing, so no candidate of the
// same block may read under them. Counters: each figure in report units,
// and "under_empty", how many candidate figures lie under the empty
// candidate's of their precision and variant.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "benchmark/Schedule.h"
#include "kernels/Precision.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

std::vector<ScheduledCandidate> CandidatesWithEmptyOnes() {
    std::vector<ScheduledCandidate> all = AllCandidates();
    ForEachPrecision([&all]<class P>(std::type_identity<P>) {
        all.push_back({P::Word, LoopCostName, RunnerOf<P>(P::LoopCostEmpty), KernelExtentOf(P::LoopCostEmpty)});
    });
    return all;
}

void ReportBlock(benchmark::State& state) {
    const std::vector<ScheduledCandidate> all = CandidatesWithEmptyOnes();
    std::vector<CandidateFigures> figures;
    for (auto _ : state) {
        RunQuality quality;
        TimingLog log;
        SilentProgress progress;
        figures = RunInterleaved(all, SystemPerformanceCounter(), quality, log, progress);
    }
    int under = 0;
    for (std::size_t c = 0; c < all.size(); ++c) {
        const std::string stem = all[c].Precision + "/" + (all[c].Name == LoopCostName ? "Empty" : all[c].Name);
        state.counters[stem + "/plain"] = figures[c].Plain;
        state.counters[stem + "/aligned"] = figures[c].Aligned;
        if (all[c].Name == LoopCostName) continue;
        for (std::size_t e = 0; e < all.size(); ++e) {
            if (all[e].Name != LoopCostName || all[e].Precision != all[c].Precision) continue;
            under += int{figures[c].Plain < figures[e].Plain} + int{figures[c].Aligned < figures[e].Aligned};
        }
    }
    state.counters["under_empty"] = under;
}

}  // namespace
}  // namespace ostravine

int main(int argc, char** argv) {
    using namespace ostravine;
    InitialiseFpuAtStartup();
    CreateBenchmarkDataSets();
    benchmark::RegisterBenchmark("ReportBlock", ReportBlock)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
