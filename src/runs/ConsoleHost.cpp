/*
 * Keeps the state of a run without a window in memory: report lines in a vector, the item chosen
 * for each precision word in a map, and the two settings as integers that later queries read back.
 */
#include "runs/ConsoleHost.h"

#include <utility>

namespace ostravine {

void ConsoleReport::Exchange(int i, int j) {
    // A negative index turns into a huge size_t, so at() throws std::out_of_range for it as for
    // one past the end.
    std::swap(lines_.at(static_cast<std::size_t>(i)), lines_.at(static_cast<std::size_t>(j)));
}

void ConsoleReport::Delete(int index) { lines_.erase(lines_.begin() + index); }

ConsoleHost::ConsoleHost(bool echoSteps) : echoSteps_(echoSteps) {}

ProgressSink& ConsoleHost::Progress() {
    if (echoSteps_) return echo_;
    return silent_;
}

int ConsoleHost::SelectedItem(const std::string& precisionWord) const {
    // A word that was never selected gives 0, the first item; find adds no entry, unlike
    // operator[], and so works in a const method.
    const auto found = items_.find(precisionWord);
    return found == items_.end() ? 0 : found->second;
}

void ConsoleHost::ShowSettings(int precisionItem, int roundingItem) {
    precisionItem_ = precisionItem;
    roundingItem_ = roundingItem;
}

}  // namespace ostravine
