// The report pane: the report's lines, shown read-only with tab stops.
#pragma once

#include <string>
#include <vector>

#include <QTextBlockFormat>
#include <QTextEdit>

#include "runs/RunHost.h"

namespace ostravine {

// The list of lines is the report; the text widget only shows it. Every
// operation keeps one text block per line, so the widget never has to be
// read back.
//
// Lines added while the newest line is in view keep the newest in view; a
// user who scrolled up to read is left where they are. A click on a line
// selects it (one line, highlighted), for the window to show its detail.
class ReportPane final : public QTextEdit, public RunReport {
    Q_OBJECT

public:
    explicit ReportPane(QWidget* parent = nullptr);

    void Clear() override;
    void Add(const std::string& line) override { Add(line, std::string()); }
    // A line with a detail (why a validation failed) that shows as the
    // line's tooltip and moves with the line when lines are exchanged.
    void Add(const std::string& line, const std::string& detail) override;
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Line(int index) const override;
    void Exchange(int i, int j) override;
    void Delete(int index) override;

    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Detail(int index) const;
    // The detail of the line shown at a point of the viewport; empty when
    // the point is on no line or the line has none.
    QString DetailAt(const QPoint& viewportPoint) const;

    // Left tab stops in points from the left edge of the text.
    void SetTabStops(const std::vector<double>& points);

    // Whether the last line is in view, as lines are added.
    bool ShowsEnd() const;
    // The selected line, -1 for none; it moves with its line.
    int SelectedLine() const { return selected_; }
    // Selects a line (-1: none) and scrolls it into view.
    void SelectLine(int index);

signals:
    void SelectedLineChanged(int index);

protected:
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ShowBlockText(int index, const std::string& line);
    void CheckIndex(int index) const;
    void SetSelected(int index);
    void ShowSelection();
    int LineAt(const QPoint& viewportPoint) const;
    void ScrollToEnd();

    std::vector<std::string> lines_;
    std::vector<std::string> details_;  // one per line
    QTextBlockFormat blockFormat_;
    int selected_ = -1;
};

}  // namespace ostravine
