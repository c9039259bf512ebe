// What a run sees of the window: the selection, the report and the displays.
#pragma once

#include <string>

#include "benchmark/Progress.h"
#include "benchmark/ReportLines.h"
#include "benchmark/ResultsTable.h"

namespace ostravine {

// The report as a run writes it: lines, some with a detail (why a
// validation failed) that travels with its line.
class RunReport : public ReportLines {
public:
    using ReportLines::Add;
    virtual void Add(const std::string& line, const std::string& detail) = 0;
};

// What ValidationEdit shows.
enum class ValidationShown { Running, Passed, Failed };

// The window as the run sequences drive it. The run thread calls it only
// through ThreadedHost, which hands every change to the window's thread;
// tests implement it plainly.
class RunHost : public SpreadDisplay {
public:
    virtual RunReport& Report() = 0;
    virtual ProgressSink& Progress() = 0;

    // The function-selection group of a precision (its precision word):
    // the item selected, and selecting one from a run (the current
    // candidate is set by the run, not by the group).
    virtual int SelectedItem(const std::string& precisionWord) const = 0;
    virtual void SelectItem(const std::string& precisionWord, int item) = 0;

    // The two x87 setting groups: the items selected, and showing a
    // combination that a run applied on its own thread.
    virtual int SelectedPrecisionItem() const = 0;
    virtual int SelectedRoundingItem() const = 0;
    virtual void ShowSettings(int precisionItem, int roundingItem) = 0;

    virtual void ShowValidation(ValidationShown shown) = 0;
    virtual void ShowRuntime(const std::string& runtime) = 0;
    // "The machine was busy: ..." after a run; empty clears it.
    virtual void ShowNotice(const std::string& notice) = 0;
};

}  // namespace ostravine
