// The precise view's figures of a hundred Double candidates and a few of
// each other precision, as the short runs would give them.
#pragma once

#include <cmath>
#include <string>

#include "benchmark/PreciseFigures.h"
#include "kernels/Precision.h"

namespace hundredfigures {

using namespace ostravine;

inline Summary Around(double median) {
    Summary s;
    s.Count = 31;
    s.Min = median - 0.2;
    s.Lower = median - 0.05;
    s.Median = median;
    s.Upper = median + 0.05;
    s.Max = median + 0.3;
    return s;
}

// The figures of a hundred Double candidates besides a few of each
// precision, fastest first within each precision and variant, one of them
// a hair below the reference (a difference that rounds to zero).
inline PreciseReport HundredCandidates() {
    PreciseReport report;
    report.NsPerCycle = 0.4;
    report.Rounds = 31;
    for (std::string_view word : PrecisionWords) {
        const int count = word == "Double" ? 100 : 4;
        for (BenchVariant variant : BenchVariants) {
            for (int i = 0; i < count; ++i) {
                PreciseFigure f;
                f.Precision = std::string(word);
                f.Variant = variant;
                f.Name = (word == "Double" ? "MySub" : "Other") + std::to_string(100 + i).substr(1);
                f.NetCycles = Around(3.0 + 0.25 * i);
                f.LatencyCycles = Around(6.0 + 0.25 * i);
                f.Ns = Around((3.0 + 0.25 * i) * report.NsPerCycle);
                f.FloorCycles = Around(2.5);
                f.FloorLatencyCycles = Around(4.0);
                f.Reference = word == "Double" ? "MySub10" : "Other00";
                f.IsReference = f.Name == f.Reference;
                if (!f.IsReference) {
                    PairedComparison c;
                    // MySub11 is the reference less a thousandth: "0.00", never "-0.00".
                    c.Difference.Median = f.Name == "MySub11" ? -0.001 : 0.25 * (i - 10);
                    c.Difference.Lower = c.Difference.Median - 0.1;
                    c.Difference.Upper = c.Difference.Median + 0.1;
                    c.Resolved = std::abs(c.Difference.Median) > 0.2;
                    f.AgainstReference = c;
                    MedianInterval ratio;
                    ratio.Median = (3.0 + 0.25 * i) / 5.5;
                    ratio.Lower = ratio.Median - 0.01;
                    ratio.Upper = ratio.Median + 0.01;
                    f.RatioToReference = ratio;
                }
                if (i > 0) {
                    f.Faster = (word == "Double" ? "MySub" : "Other") + std::to_string(100 + i - 1).substr(1);
                    PairedComparison c;
                    c.Difference.Median = 0.25;
                    c.Difference.Lower = 0.2;
                    c.Difference.Upper = 0.3;
                    f.AgainstFaster = c;
                }
                f.LoopNs = 0.1;
                report.Figures.push_back(f);
            }
        }
    }
    return report;
}

}  // namespace hundredfigures
