// The precise view's figures: per candidate, precision and variant, the cost
// of a call in nanoseconds and core cycles with the loop's own cost taken
// off, over the short runs, and which differences the runs resolve.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Decisions.h"
#include "benchmark/Timings.h"
#include "kernels/KernelExtents.h"

namespace ostravine {

// Below this many cycles a difference counts as not resolved unless no run
// of the two overlaps the other's.
inline constexpr double ResolvedCycles = 1.0;

// Whether the runs tell a slower candidate from a faster one, from their net
// cycles per call: resolved when the medians lie at least ResolvedCycles
// apart and the middle halves of the runs do not overlap, or when every run
// of the faster is below every run of the slower.
bool DifferenceResolved(const Summary& faster, const Summary& slower);

struct PreciseFigure {
    std::string Precision;
    std::string Name;
    BenchVariant Variant = BenchVariant::Plain;
    Summary Ns;            // per call as timed, loop included
    Summary NetNs;         // the empty candidate's median taken off every run
    Summary NetCycles;     // the same in core cycles
    // Cycles per call with the loop included.
    double GrossCyclesMedian = 0;
    double LoopNs = 0;     // median of the empty candidate
    std::optional<KernelExtent> Extent;
    // Against the next faster candidate of the same precision and variant;
    // nothing for the fastest.
    std::optional<double> CyclesAboveFaster;
    bool ResolvedFromFaster = false;
};

struct PreciseReport {
    double NsPerCycle = 0;       // median of the clock samples; 0 when none
    std::vector<PreciseFigure> Figures;  // Extended, Double, Single; plain, aligned; fastest first
};

// From the short runs in the log; a candidate without short runs, and the
// empty candidate itself, get no figure.
PreciseReport ComputePreciseReport(const TimingLog& log);

}  // namespace ostravine
