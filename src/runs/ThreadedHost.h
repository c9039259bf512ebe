// RunHost for the run thread over the window's own RunHost: reads come from
// what the window showed when the run started and what the run changed
// since; every change is handed to the window's thread, in order, and none
// waits for it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runs/RunHost.h"

namespace ostravine {

// Hands a piece of work to the window's thread, queued; never runs it on
// the caller's thread while the caller waits.
using PostToWindow = std::function<void(std::function<void()>)>;

class ThreadedHost final : public RunHost {
public:
    // Made on the window's thread, where window may be read.
    ThreadedHost(RunHost& window, PostToWindow post);

    RunReport& Report() override { return report_; }
    ProgressSink& Progress() override { return progress_; }
    int SelectedItem(const std::string& precisionWord) const override;
    void SelectItem(const std::string& precisionWord, int item) override;
    int SelectedPrecisionItem() const override { return precisionItem_; }
    int SelectedRoundingItem() const override { return roundingItem_; }
    void ShowSettings(int precisionItem, int roundingItem) override;
    void ShowValidation(ValidationShown shown) override;
    void ShowRuntime(const std::string& runtime) override;
    void ShowNotice(const std::string& notice) override;
    void SetText(SpreadEdit edit, const std::string& text) override;
    void SetMaxSpreadColour(SpreadColour colour) override;
    void Repaint() override {}  // the window repaints what changed by itself

private:
    // The lines as the run has made them; each change is also made on the
    // window's report, later and in the same order.
    class MirroredReport final : public RunReport {
    public:
        MirroredReport(ThreadedHost& host, std::vector<std::string> lines) : host_(host), lines_(std::move(lines)) {}
        void Clear() override;
        void Add(const std::string& line) override { Add(line, std::string()); }
        void Add(const std::string& line, const std::string& detail) override;
        int Count() const override { return static_cast<int>(lines_.size()); }
        std::string Line(int index) const override { return lines_.at(static_cast<std::size_t>(index)); }
        void Exchange(int i, int j) override;
        void Delete(int index) override;

    private:
        ThreadedHost& host_;
        std::vector<std::string> lines_;
    };
    class PostedProgress final : public ProgressSink {
    public:
        explicit PostedProgress(ThreadedHost& host) : host_(host) {}
        void Begin(const std::string& title, int steps) override;
        void Step(const std::string& item) override;
        void End() override;

    private:
        ThreadedHost& host_;
    };

    void Post(std::function<void(RunHost&)> change);

    RunHost& window_;
    PostToWindow post_;
    MirroredReport report_;
    PostedProgress progress_;
    std::map<std::string, int> selectedItems_;
    int precisionItem_;
    int roundingItem_;
};

}  // namespace ostravine
