#include "benchmark/PreciseFigures.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

std::vector<double> ShortRunNs(const TimingSeries& series) {
    std::vector<double> values;
    for (const RunSample& sample : series.ShortRuns) values.push_back(sample.NsPerCall);
    return values;
}

}  // namespace

bool DifferenceResolved(const Summary& faster, const Summary& slower) {
    if (faster.Count == 0 || slower.Count == 0) return false;
    const bool apart = slower.Median - faster.Median >= ResolvedCycles && faster.Upper < slower.Lower;
    return apart || faster.Max < slower.Min;
}

PreciseReport ComputePreciseReport(const TimingLog& log) {
    PreciseReport report;
    report.NsPerCycle = log.NsPerCycle.empty() ? 0.0 : Summarise(log.NsPerCycle).Median;
    for (const std::string_view word : PrecisionWords) {
        const std::string precision(word);
        for (BenchVariant variant : BenchVariants) {
            const TimingSeries* loop = log.FindSeries(precision, LoopCostName, variant);
            const double loopNs = loop == nullptr || loop->ShortRuns.empty() ? 0.0 : Summarise(ShortRunNs(*loop)).Median;
            std::vector<PreciseFigure> group;
            for (const TimedCandidate& candidate : log.Candidates()) {
                if (candidate.LoopCost || candidate.Precision != precision) continue;
                const TimingSeries* series = log.FindSeries(precision, candidate.Name, variant);
                if (series == nullptr || series->ShortRuns.empty()) continue;
                PreciseFigure figure;
                figure.Precision = precision;
                figure.Name = candidate.Name;
                figure.Variant = variant;
                figure.Extent = candidate.Extent;
                figure.LoopNs = loopNs;
                const std::vector<double> ns = ShortRunNs(*series);
                std::vector<double> netNs;
                std::vector<double> netCycles;
                for (double value : ns) {
                    netNs.push_back(value - loopNs);
                    if (report.NsPerCycle > 0) netCycles.push_back((value - loopNs) / report.NsPerCycle);
                }
                figure.Ns = Summarise(ns);
                figure.NetNs = Summarise(netNs);
                figure.NetCycles = Summarise(netCycles);
                if (report.NsPerCycle > 0) figure.GrossCyclesMedian = figure.Ns.Median / report.NsPerCycle;
                group.push_back(figure);
            }
            std::stable_sort(group.begin(), group.end(), [](const PreciseFigure& a, const PreciseFigure& b) {
                return a.NetNs.Median < b.NetNs.Median;
            });
            for (std::size_t i = 1; i < group.size(); ++i) {
                group[i].CyclesAboveFaster = group[i].NetCycles.Median - group[i - 1].NetCycles.Median;
                group[i].ResolvedFromFaster = DifferenceResolved(group[i - 1].NetCycles, group[i].NetCycles);
            }
            report.Figures.insert(report.Figures.end(), group.begin(), group.end());
        }
    }
    return report;
}

}  // namespace ostravine
