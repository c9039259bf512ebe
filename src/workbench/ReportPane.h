// The report pane: the report's lines, shown read-only with tab stops.
#pragma once

#include <string>
#include <vector>

#include <QTextBlockFormat>
#include <QTextEdit>

#include "benchmark/ReportLines.h"

namespace ostravine {

// The list of lines is the report; the text widget only shows it. Every
// operation keeps one text block per line, so the widget never has to be
// read back.
class ReportPane final : public QTextEdit, public ReportLines {
    Q_OBJECT

public:
    explicit ReportPane(QWidget* parent = nullptr);

    void Clear() override;
    void Add(const std::string& line) override;
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Line(int index) const override;
    void Exchange(int i, int j) override;
    void Delete(int index) override;

    const std::vector<std::string>& Lines() const { return lines_; }

    // Left tab stops in points from the left edge of the text.
    void SetTabStops(const std::vector<double>& points);

private:
    void ShowBlockText(int index, const std::string& line);
    void CheckIndex(int index) const;

    std::vector<std::string> lines_;
    QTextBlockFormat blockFormat_;
};

}  // namespace ostravine
