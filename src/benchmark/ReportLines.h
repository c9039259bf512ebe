// The report as a list of lines: the seam between the results table and the
// report pane of the window.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

class ReportLines {
public:
    virtual ~ReportLines() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string& line) = 0;
    virtual int Count() const = 0;
    virtual std::string Line(int index) const = 0;  // 0-based
    virtual void Exchange(int i, int j) = 0;
    virtual void Delete(int index) = 0;

    std::vector<std::string> AllLines() const;
};

// The plain implementation, for tests and for assembling result files.
class VectorReportLines final : public ReportLines {
public:
    VectorReportLines() = default;
    explicit VectorReportLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}

    void Clear() override { lines_.clear(); }
    void Add(const std::string& line) override { lines_.push_back(line); }
    int Count() const override { return static_cast<int>(lines_.size()); }
    std::string Line(int index) const override { return lines_.at(static_cast<std::size_t>(index)); }
    void Exchange(int i, int j) override;
    void Delete(int index) override;

    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace ostravine
