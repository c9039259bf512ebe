// Grouping, sorting, spreads and cleaning of the report's lines.
#include "benchmark/ResultsTable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "platform/Locale.h"

namespace ostravine {

namespace {

constexpr std::size_t TimeTextLength = 5;

bool IsPrecisionWord(const std::string& field) { return PrecisionIndexOfWord(field).has_value(); }

// Whether the line carries a time at all; see the note in the header.
bool IsTimed(const std::string& line) { return ReadDecimal(LastField(line)).has_value(); }

// A validation verdict: a precision's word and "Passed" or "Failed" as the
// last of four fields. It keeps its place in the report, and the benchmark
// lines around it group and sort as if it were not there.
bool IsVerdict(const std::string& line) {
    const std::string last = LastField(line);
    return (last == "Passed" || last == "Failed") && IsPrecisionWord(PrecisionField(line)) &&
           std::count(line.begin(), line.end(), '\t') == 3;
}

// The places of the lines that the grouping and the sort move among; every
// other line but a verdict still stands between its neighbours.
std::vector<int> SortedSlots(const ReportLines& lines) {
    std::vector<int> slots;
    for (int i = 0; i < lines.Count(); ++i) {
        if (!IsVerdict(lines.Line(i))) slots.push_back(i);
    }
    return slots;
}

}  // namespace

std::optional<double> ReadDecimal(const std::string& text) {
    std::string normalised = text;
    // Only a text with something besides digits, signs, '.' and exponents can
    // hold the locale's separator; the lines we write never do.
    if (normalised.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        const std::string separator = LocaleDecimalSeparator();
        const auto at = normalised.find(separator);
        if (separator != "." && at != std::string::npos) normalised.replace(at, separator.size(), ".");
    }
    const char* begin = normalised.data();
    const char* end = begin + normalised.size();
    // from_chars takes no leading '+', which a typed decimal may have.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-') ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (begin == end || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string TimeText(const std::string& line) { return LastField(line).substr(0, TimeTextLength); }

double TimeValue(const std::string& line) { return ReadDecimal(TimeText(line)).value_or(0.0); }

double Spread(double a, double b) {
    const double mean = (a + b) / 2;
    return mean == 0 ? 0.0 : 100 * std::fabs(a - b) / mean;
}

void GroupByPrecision(ReportLines& lines) {
    if (lines.Count() < 2) return;
    bool exchanged;
    do {
        exchanged = false;
        const std::vector<int> slots = SortedSlots(lines);
        for (std::size_t k = 0; k + 1 < slots.size(); ++k) {
            // The report's groups stand in the order of the precision list.
            const auto p = PrecisionIndexOfWord(PrecisionField(lines.Line(slots[k])));
            const auto q = PrecisionIndexOfWord(PrecisionField(lines.Line(slots[k + 1])));
            if (p && q && *q < *p) {
                lines.Exchange(slots[k], slots[k + 1]);
                exchanged = true;
            }
        }
    } while (exchanged);
}

void SortByRuntime(ReportLines& lines) {
    if (lines.Count() < 2) return;
    bool exchanged;
    do {
        exchanged = false;
        const std::vector<int> slots = SortedSlots(lines);
        for (std::size_t k = 0; k + 1 < slots.size(); ++k) {
            const std::string upper = lines.Line(slots[k]);
            const std::string lower = lines.Line(slots[k + 1]);
            const auto x = ReadDecimal(LastField(upper));
            const auto y = ReadDecimal(LastField(lower));
            if (x && y && *y < *x && PrecisionField(upper) == PrecisionField(lower)) {
                lines.Exchange(slots[k], slots[k + 1]);
                exchanged = true;
            }
        }
    } while (exchanged);
}

void UpdateMaxSpread(const ReportLines& lines, SpreadDisplay& display) {
    const int count = lines.Count();
    if (count < 2) return;
    for (SpreadEdit edit : {SpreadEdit::Bench1, SpreadEdit::Bench2, SpreadEdit::FunctionName, SpreadEdit::MaxSpread}) {
        display.SetText(edit, std::string());
    }
    display.SetMaxSpreadColour(SpreadColour::InfoBk);
    double maximum = 0;
    for (int i = 0; i < count; ++i) {
        const std::string first = lines.Line(i);
        if (!IsTimed(first)) continue;
        const std::string precision = PrecisionField(first);
        const bool keyed = IsPrecisionWord(precision);
        const std::string firstKey = keyed ? NameField(first) + precision : NameField(first);
        for (int j = i + 1; j < count; ++j) {
            const std::string second = lines.Line(j);
            const std::string secondKey = keyed ? NameField(second) + PrecisionField(second) : NameField(second);
            if (secondKey != firstKey || !IsTimed(second)) continue;
            const double spread = Spread(TimeValue(first), TimeValue(second));
            if (spread < maximum) continue;
            display.SetText(SpreadEdit::Bench1, TimeText(first));
            display.SetText(SpreadEdit::Bench2, TimeText(second));
            maximum = spread;
            display.SetText(SpreadEdit::MaxSpread, FormatFixed(maximum, 1));
            display.SetText(SpreadEdit::FunctionName, firstKey);
            display.SetMaxSpreadColour(maximum > 5.0   ? SpreadColour::Red
                                       : maximum > 2.0 ? SpreadColour::Yellow
                                                       : SpreadColour::Green);
            display.Repaint();
        }
    }
}

void UpdateAlignmentSpread(const ReportLines& lines, SpreadDisplay& display) {
    const int count = lines.Count();
    if (count < 2) return;
    for (SpreadEdit edit : {SpreadEdit::Bench1, SpreadEdit::Bench2, SpreadEdit::AlignMaxSpread,
                            SpreadEdit::AlignFunctionName1, SpreadEdit::AlignFunctionName2}) {
        display.SetText(edit, std::string());
    }
    // A variant is a name whose last character is one of these, its stem the
    // name without its last two characters ("Kern_a" and "Kern_b").
    const auto isVariant = [](const std::string& name) {
        return !name.empty() && name.back() >= 'a' && name.back() <= 'd';
    };
    const auto stem = [](const std::string& name) { return name.substr(0, name.size() < 2 ? 0 : name.size() - 2); };
    double maximum = 0;
    for (int i = 0; i < count; ++i) {
        const std::string first = lines.Line(i);
        const std::string firstName = NameField(first);
        if (!isVariant(firstName) || !IsTimed(first)) continue;
        for (int j = i + 1; j < count; ++j) {
            const std::string second = lines.Line(j);
            const std::string secondName = NameField(second);
            if (stem(secondName) != stem(firstName) || !isVariant(secondName) || !IsTimed(second)) continue;
            const double spread = Spread(TimeValue(first), TimeValue(second));
            if (spread <= maximum) continue;
            display.SetText(SpreadEdit::Bench1, TimeText(first));
            display.SetText(SpreadEdit::Bench2, TimeText(second));
            maximum = spread;
            display.SetText(SpreadEdit::AlignMaxSpread, FormatFixed(maximum, 1));
            display.SetText(SpreadEdit::AlignFunctionName1, firstName);
            display.SetText(SpreadEdit::AlignFunctionName2, secondName);
            display.Repaint();
        }
    }
}

void RemoveRepeatedResults(ReportLines& lines) {
    if (lines.Count() < 2) return;
    // A timed result repeats an earlier one of the same name and precision:
    // the same candidate timed again, and the earlier is the faster after
    // the sort. A line without a time (a validation) repeats only an equal
    // line, so neither kind ever deletes the other and no outcome is lost.
    const auto repeats = [](const std::string& earlier, const std::string& later) {
        if (IsTimed(earlier) != IsTimed(later)) return false;
        if (!IsTimed(earlier)) return earlier == later;
        return NameField(earlier) == NameField(later) && PrecisionField(earlier) == PrecisionField(later);
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string kept = lines.Line(i);
        for (int j = i + 1; j < lines.Count();) {
            if (repeats(kept, lines.Line(j))) {
                lines.Delete(j);
            } else {
                ++j;
            }
        }
    }
}

}  // namespace ostravine
