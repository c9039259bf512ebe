// The precise view's figures: per candidate, precision and variant, the
// body's throughput and latency in nanoseconds and core cycles over the
// rounds of short runs, its floor, its difference and ratio to the
// reference candidate round by round, and which differences are resolved.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Decisions.h"
#include "benchmark/Timings.h"
#include "kernels/KernelExtents.h"

namespace ostravine {

struct PreciseFigure {
    std::string Precision;
    std::string Name;
    BenchVariant Variant = BenchVariant::Plain;
    // Throughput per body: the loops' difference for a copied body, the
    // called loop's time per call (its call and loop included) otherwise.
    Summary Ns;
    Summary NetNs;      // the same; kept under its old name for the export
    Summary NetCycles;  // throughput in cycles, each round at its own clock
    Summary LatencyNs;  // Count 0 for a called body
    Summary LatencyCycles;
    bool Called = false;
    // The precision's floor in the same rounds (Count 0 when not measured),
    // and whether this figure lies below it beyond the spreads: then it is
    // a fault of the measurement, not a result.
    Summary FloorCycles;
    Summary FloorLatencyCycles;
    bool BelowFloor = false;
    // Its median lies under the floor's within the spreads: it is at the floor.
    bool AtFloor = false;
    // Rounds whose figure lay below the same round's floor beyond the floor's
    // spread and the counter's resolution: dropped as faults of those rounds.
    int RoundsBelowFloor = 0;
    // Cycles per record of the n-copy loop, the loop included, and the
    // loop's own share in ns per record (medians).
    double GrossCyclesMedian = 0;
    double LoopNs = 0;
    std::optional<KernelExtent> Extent;
    // The reference candidate of the precision, and this one against it
    // round by round: the difference in cycles (this less the reference)
    // and the ratio of the throughputs. Nothing for the reference itself or
    // without its rounds.
    std::string Reference;
    bool IsReference = false;
    std::optional<PairedComparison> AgainstReference;
    std::optional<MedianInterval> RatioToReference;
    // Against the next faster candidate of the same precision and variant,
    // round by round (this less that one); nothing for the fastest.
    std::string Faster;
    std::optional<double> CyclesAboveFaster;  // the median of the per-round differences
    std::optional<PairedComparison> AgainstFaster;
    std::optional<MedianInterval> RatioToFaster;  // this one's throughput over that one's, round by round
    bool ResolvedFromFaster = false;
    // The whole interval of the difference lies within the least effect:
    // the two are the same for every purpose the figures serve.
    bool TiedWithFaster = false;
};

struct PreciseReport {
    double NsPerCycle = 0;                   // median of the clock samples; 0 when none
    double LeastEffect = LeastEffectCycles;  // what the steps were judged by
    int Rounds = 0;
    int DisturbedRounds = 0;             // kept though disturbed after every repeat
    int RepeatedRounds = 0;              // attempts run again
    int RoundsBelowFloor = 0;            // dropped from the figures, summed over them
    std::vector<PreciseFigure> Figures;  // Extended, Double, Single; plain, aligned; fastest first
};

// From the short runs in the log; a candidate without short runs, the
// floor and the empty candidate get no figure of their own.
PreciseReport ComputePreciseReport(const TimingLog& log, double leastEffect = LeastEffectCycles);

}  // namespace ostravine
