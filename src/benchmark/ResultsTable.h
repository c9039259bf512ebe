// The report as the benchmark's results table: grouping, sorting, spreads
// and cleaning, over the report's lines.
#pragma once

#include <string>

#include "benchmark/ReportLines.h"

namespace ostravine {

// The edit boxes of the spread display.
enum class SpreadEdit {
    Bench1,
    Bench2,
    MaxSpread,           // MaxSpreadBenchPercentageEdit
    FunctionName,
    AlignMaxSpread,      // AlignMaxSpreadBenchPercentageEdit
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

// 1-based position of the first c in text; 0 when there is none.
int CharPos(char c, const std::string& text);
// 1-based position of the nth c in text unless that occurrence, or any c met
// before it, is the last character; -1 otherwise.
int NthCharPos(const std::string& text, char c, int n);

void GroupByPrecision(ReportLines& lines);
void SortByRuntime(ReportLines& lines);
void UpdateMaxSpread(const ReportLines& lines, SpreadDisplay& display);
void UpdateAlignmentSpread(const ReportLines& lines, SpreadDisplay& display);
void RemoveRepeatedResults(ReportLines& lines);

}  // namespace ostravine
