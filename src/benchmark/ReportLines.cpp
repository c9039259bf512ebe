// The report's line operations that do not depend on where the lines live.
#include "benchmark/ReportLines.h"

#include <stdexcept>
#include <utility>

namespace ostravine {

std::vector<std::string> ReportLines::AllLines() const {
    std::vector<std::string> lines;
    const int count = Count();
    lines.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        lines.push_back(Line(i));
    }
    return lines;
}

void VectorReportLines::Exchange(int i, int j) {
    // A negative index becomes a huge unsigned one, so at() throws for it as for one past the end,
    // before anything is swapped.
    std::swap(lines_.at(static_cast<std::size_t>(i)), lines_.at(static_cast<std::size_t>(j)));
}

void VectorReportLines::Delete(int index) {
    // erase checks no bounds, and an iterator outside the lines would be undefined behaviour.
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("VectorReportLines::Delete: no line " + std::to_string(index));
    }
    lines_.erase(lines_.begin() + index);
}

}  // namespace ostravine
