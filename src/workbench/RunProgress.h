// The window's progress indication: a bar and the candidate at hand, in the
// top panel; in a batch run also a line a step on standard error when that
// is a terminal. After a run it can hold a notice (a busy machine).
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "benchmark/Progress.h"

class QLabel;
class QProgressBar;

namespace ostravine {

class RunProgress final : public QWidget, public ProgressSink {
    Q_OBJECT

public:
    explicit RunProgress(QWidget* parent);

    // Runs nest ("Bench Test" runs "Benchmark All"): a step counts in the innermost.
    void Begin(const std::string& title, int steps) override;
    void Step(const std::string& item) override;
    void End() override;

    void SetEchoToStandardError(bool echo) { echo_ = echo; }
    // Shown until the next run begins; empty clears it.
    void SetNotice(const QString& notice);

    QProgressBar* Bar() const { return bar_; }
    QLabel* Text() const { return text_; }

private:
    struct Level {
        std::string title;
        int steps;
        int done;
    };
    void Show();

    QProgressBar* bar_;
    QLabel* text_;
    std::vector<Level> levels_;
    StandardErrorProgress echoLine_;
    bool echo_ = false;
};

}  // namespace ostravine
