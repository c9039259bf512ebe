// The window's progress indication: a bar and the candidate at hand, in the
// top panel; in a batch run also a line a step on standard error when that
// is a terminal. After a run it can hold a notice (a busy machine, a
// cancel); one longer than the line is shortened, and a click shows it whole.
#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QWidget>

#include "benchmark/Progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostravine {

// The progress bar's colours: the percentage reads on the fill and on the groove.
namespace ProgressColours {
inline const QColor Groove(255, 255, 255);
inline const QColor Fill(153, 204, 255);
inline const QColor Text(0, 0, 0);
}  // namespace ProgressColours

class RunProgress final : public QWidget, public ProgressSink {
    Q_OBJECT

public:
    explicit RunProgress(QWidget* parent);

    // Runs nest ("Bench Test" runs "Benchmark All"): a step counts in the innermost.
    void Begin(const std::string& title, int steps) override;
    void Step(const std::string& item) override;
    void End() override;

    void SetEchoToStandardError(bool echo) { echo_ = echo; }
    // Shown until the next run begins; empty clears it. A warning shows in
    // red.
    void SetNotice(const QString& notice, bool warning = true);

    QProgressBar* Bar() const { return bar_; }
    // At the line's right end while a run goes on whose own button is out
    // of view; the window connects it to the cancel.
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* Text() const { return text_; }
    // The notice as set, which the line may show shortened.
    QString Notice() const { return notice_; }
    // Shows the whole notice in a box over the window, as a click on a
    // shortened one does; null when there is no notice.
    QWidget* ShowWholeNotice();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Level {
        std::string title;
        int steps;
        int done;
    };
    void Show();
    // The line's text, shortened with an ellipsis where it is wider than the line.
    void ShowText(const QString& text);

    QProgressBar* bar_;
    QLabel* text_;
    QPushButton* cancel_;
    QString shown_;  // the line's whole text
    QString notice_;
    std::vector<Level> levels_;
    StandardErrorProgress echoLine_;
    bool echo_ = false;
};

}  // namespace ostravine
