// The report as the benchmark's results table: grouping, sorting, spreads
// and cleaning, over the report's lines.
#pragma once

#include <optional>
#include <string>

#include "benchmark/ReportLines.h"
#include "kernels/ResultLineText.h"

namespace ostravine {

// The edit boxes of the spread display.
enum class SpreadEdit {
    Bench1,
    Bench2,
    MaxSpread,  // MaxSpreadBenchPercentageEdit
    FunctionName,
    AlignMaxSpread,  // AlignMaxSpreadBenchPercentageEdit
    AlignFunctionName1,
    AlignFunctionName2,
};

// Background colours of MaxSpreadBenchPercentageEdit.
enum class SpreadColour { InfoBk, Green, Yellow, Red };

// What the spread operations write to; the window implements it.
class SpreadDisplay {
public:
    virtual ~SpreadDisplay() = default;
    virtual void SetText(SpreadEdit edit, const std::string& text) = 0;
    virtual void SetMaxSpreadColour(SpreadColour colour) = 0;
    virtual void Repaint() = 0;
};

// The fields of a line (NameField, PrecisionField, LastField) are found as
// kernels/ResultLineText.h says; a precision field groups and keys a line only
// when it is a precision's word.

// text read whole as a finite decimal number, with '.' or the locale's
// decimal separator; nothing when it is not one.
std::optional<double> ReadDecimal(const std::string& text);
// The last field cut to its first five characters, and its value (0 when
// that text is not a number).
std::string TimeText(const std::string& line);
double TimeValue(const std::string& line);
// 100 |a - b| / ((a + b) / 2); 0 when a + b is 0.
double Spread(double a, double b);

// Lines whose last field is not a number (validation lines) stand in the
// report beside the benchmark lines: the grouping and the sort leave them in
// place and order the benchmark lines around them as if they were not there,
// the spreads pair no time with them and the cleaning neither removes them
// nor removes a line because of them.
void GroupByPrecision(ReportLines& lines);
void SortByRuntime(ReportLines& lines);
void UpdateMaxSpread(const ReportLines& lines, SpreadDisplay& display);
void UpdateAlignmentSpread(const ReportLines& lines, SpreadDisplay& display);
void RemoveRepeatedResults(ReportLines& lines);

}  // namespace ostravine
