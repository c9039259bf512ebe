// Each test of the validation sequence, alone, on each precision's reference.
#include <benchmark/benchmark.h>

#include <string>

#include "kernels/Precision.h"
#include "platform/Fpu.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

// Where a validation's time goes, test by test; the sweep and the strict
// test are the two that grow with the tables. Run it pinned: taskset -c 3.
template <class P>
void RegisterSequenceOf(const char* precision) {
    for (const std::string& name : ValidationTestNames<P>()) {
        benchmark::RegisterBenchmark((std::string(precision) + "/" + name).c_str(), [name](benchmark::State& state) {
            InitialiseFpuAtStartup();
            SSEAvailable = MxcsrAvailable();
            P::Current() = P::ReferenceCandidate;
            PlainControlWordHost host(0);
            for (auto _ : state) {
                std::string reason;
                if (!RunValidationTest<P>(name, host, &reason)) {
                    state.SkipWithError(("the reference failed: " + reason).c_str());
                    break;
                }
            }
            P::Current() = nullptr;
        })->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace ostravine

int main(int argc, char** argv) {
    ostravine::RegisterSequenceOf<ostravine::ExtendedPrecision>("Extended");
    ostravine::RegisterSequenceOf<ostravine::DoublePrecision>("Double");
    ostravine::RegisterSequenceOf<ostravine::SinglePrecision>("Single");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
