/*
 * Judges the steps between neighbouring figures of a precise report and prints the report as a
 * text table. Each step is resolved, tied or open, and the same judgement decides whether the
 * ranking is settled, what the heading counts and which word ends a row. The table takes the
 * figures in the order they stand in the report and does not sort them.
 */
#include "benchmark/Ranking.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace ostravine {

namespace {

// With `sign` a plus is written too, so 0.05 at 3 decimals becomes "+0.050".
std::string Fixed(double value, int decimals, bool sign = false) {
    char text[48];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

// A text as wide as its column or wider comes back whole, never cut. That early return also keeps
// the unsigned subtraction below from wrapping.
std::string Padded(std::string text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

// Gives "1.020 [1.010, 1.030]", 20 characters, or with signs "+0.110 [+0.090, +0.130]", 23; the
// table's columns of 24 and 27 leave a gap after such values.
std::string WithInterval(double median, double lower, double upper, bool sign) {
    return Fixed(median, 3, sign) + " [" + Fixed(lower, 3, sign) + ", " + Fixed(upper, 3, sign) + "]";
}

// A called body's figure holds its call and loop; one at its floor is no
// cheaper than the loads and stores it makes, whatever its median says.
std::string NameOf(const PreciseFigure& figure) {
    return figure.Name + (figure.Called ? " (called)" : "") + (figure.AtFloor ? " (at floor)" : "");
}

const char* StateWord(StepState state) {
    switch (state) {
        case StepState::Resolved: return "resolved";
        case StepState::Tied: return "tied";
        case StepState::Open: break;
    }
    return "open";
}

}  // namespace

// Resolved is tested first and wins should both flags be set.
StepState StepStateOf(const PreciseFigure& figure) {
    if (figure.ResolvedFromFaster) return StepState::Resolved;
    if (figure.TiedWithFaster) return StepState::Tied;
    return StepState::Open;
}

// The fastest of a group has no step and passes; a report without figures counts as settled.
bool RankingSettled(const PreciseReport& report) {
    return std::all_of(report.Figures.begin(), report.Figures.end(), [](const PreciseFigure& figure) {
        return figure.Faster.empty() || StepStateOf(figure) != StepState::Open;
    });
}

std::string RankingTable(const PreciseReport& report, const RankingRun& run) {
    // The exact opposite of the test in RankingSettled, so zero open steps here means settled
    // there; change both together.
    const auto open = std::count_if(report.Figures.begin(), report.Figures.end(), [](const PreciseFigure& figure) {
        return !figure.Faster.empty() && StepStateOf(figure) == StepState::Open;
    });
    std::string table = "Ranking: " + std::to_string(report.Rounds) + (report.Rounds == 1 ? " round" : " rounds") +
                        " in " + Fixed(run.Seconds, 2) + " s, least effect " + Fixed(report.LeastEffect, 3) +
                        " cycles, 99 % intervals; ";
    if (open == 0) {
        table += "every step resolved or tied.\n";
    } else {
        table += std::to_string(open) + (open == 1 ? " step" : " steps") + " still open when " +
                 (run.BudgetEnded ? "the time budget ended.\n" : "the run ended.\n");
    }
    // At least 9, the length of the heading "Candidate". The names are measured with their
    // suffixes, as the rows print them.
    const std::size_t nameWidth = std::max<std::size_t>(
        9, std::accumulate(
               report.Figures.begin(), report.Figures.end(), std::size_t{0},
               [](std::size_t most, const PreciseFigure& figure) { return std::max(most, NameOf(figure).size()); }));
    // The widths here must match those of the rows below, or the headings no longer stand over
    // their columns.
    table += Padded("Precision", 10) + Padded("Variant", 8) + Padded("#", 3) + Padded("Candidate", nameWidth + 2) +
             Padded("Throughput", 11, true) + Padded("Latency", 9, true) + "  " + Padded("Ratio to faster", 24) +
             Padded("Difference to faster", 27) + "Step\n";
    std::string group;
    int place = 0;
    for (const PreciseFigure& figure : report.Figures) {
        const std::string key = figure.Precision + VariantWord(figure.Variant);
        // Places restart at 1 whenever precision or variant changes, so the figures of a group
        // must stand together in the report, as ComputePreciseReport leaves them.
        place = key == group ? place + 1 : 1;
        group = key;
        std::string line =
            Padded(figure.Precision, 10) + Padded(VariantWord(figure.Variant), 8) + Padded(std::to_string(place), 3) +
            Padded(NameOf(figure), nameWidth + 2) + Padded(Fixed(figure.NetCycles.Median, 3), 11, true) +
            Padded(figure.LatencyCycles.Count > 0 ? Fixed(figure.LatencyCycles.Median, 3) : "-", 9, true);
        // The fastest of a group ends after its latency; the optionals are read only once both are
        // known to be set.
        if (!figure.Faster.empty() && figure.AgainstFaster && figure.RatioToFaster) {
            const MedianInterval& ratio = *figure.RatioToFaster;
            const MedianInterval& difference = figure.AgainstFaster->Difference;
            line += "  " + Padded(WithInterval(ratio.Median, ratio.Lower, ratio.Upper, false), 24) +
                    Padded(WithInterval(difference.Median, difference.Lower, difference.Upper, true), 27) +
                    StateWord(StepStateOf(figure));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        table += line + "\n";
    }
    return table;
}

}  // namespace ostravine
