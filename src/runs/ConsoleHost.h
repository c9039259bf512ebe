// The runs without a window: the report kept as plain lines, the steps on
// standard error when a person watches it, the displays nobody sees.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runs/RunHost.h"

namespace ostravine {

class ConsoleReport final : public RunReport {
public:
    void Clear() override { lines_.clear(); }
    void Add(const std::string& line) override { lines_.push_back(line); }
    void Add(const std::string& line, const std::string&) override { lines_.push_back(line); }
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Line(int index) const override { return lines_.at(static_cast<std::size_t>(index)); }
    void Exchange(int i, int j) override;
    void Delete(int index) override;

private:
    std::vector<std::string> lines_;
};

// The settings a batch run starts from are the window's at its start: the
// first candidate of each list, "Extended" precision, "rmNearest".
class ConsoleHost final : public RunHost {
public:
    explicit ConsoleHost(bool echoSteps);

    RunReport& Report() override { return report_; }
    ProgressSink& Progress() override;
    int SelectedItem(const std::string& precisionWord) const override;
    void SelectItem(const std::string& precisionWord, int item) override { items_[precisionWord] = item; }
    int SelectedPrecisionItem() const override { return precisionItem_; }
    int SelectedRoundingItem() const override { return roundingItem_; }
    void ShowSettings(int precisionItem, int roundingItem) override;
    void ShowValidation(ValidationShown) override {}
    void ShowRuntime(const std::string&) override {}
    void ShowNotice(const std::string&) override {}
    void SetText(SpreadEdit, const std::string&) override {}
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}

private:
    ConsoleReport report_;
    bool echoSteps_;
    SilentProgress silent_;
    StandardErrorProgress echo_;
    std::map<std::string, int> items_;
    int precisionItem_ = 2;
    int roundingItem_ = 0;
};

}  // namespace ostravine
