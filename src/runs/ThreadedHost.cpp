/*
 * Stands in for the window while a run works on another thread. The constructor copies the
 * window's selections and report lines. From then on, getters answer from those copies and do not
 * touch the window. A setter for something the run reads back changes the copy first and then
 * posts the same change, while display-only calls are just posted. Posted work runs later, so it
 * captures its arguments by value.
 */
#include "runs/ThreadedHost.h"

#include <stdexcept>
#include <utility>

#include "kernels/Precision.h"

namespace ostravine {

ThreadedHost::ThreadedHost(RunHost& window, PostToWindow post)
    : window_(window),
      post_(std::move(post)),
      report_(*this, window.Report().AllLines()),
      progress_(*this),
      precisionItem_(window.SelectedPrecisionItem()),
      roundingItem_(window.SelectedRoundingItem()) {
    // Gives each word in PrecisionWords an entry. SelectedItem and SelectItem both reject a word
    // that has none.
    for (const std::string_view word : PrecisionWords) {
        selectedItems_[std::string(word)] = window.SelectedItem(std::string(word));
    }
}

// The work holds the window's host, never this object: a run may end, and
// this host with it, before the window's thread gets to the work.
void ThreadedHost::Post(std::function<void(RunHost&)> change) {
    // A local pointer, because naming window_ inside the lambda would capture this.
    RunHost* window = &window_;
    post_([window, change = std::move(change)] { change(*window); });
}

int ThreadedHost::SelectedItem(const std::string& precisionWord) const {
    const auto found = selectedItems_.find(precisionWord);
    if (found == selectedItems_.end()) throw std::invalid_argument("unknown precision " + precisionWord);
    return found->second;
}

void ThreadedHost::SelectItem(const std::string& precisionWord, int item) {
    // at() throws for an unknown word before anything is posted, so copy and window stay in step.
    selectedItems_.at(precisionWord) = item;
    Post([precisionWord, item](RunHost& window) { window.SelectItem(precisionWord, item); });
}

void ThreadedHost::ShowSettings(int precisionItem, int roundingItem) {
    precisionItem_ = precisionItem;
    roundingItem_ = roundingItem;
    Post([precisionItem, roundingItem](RunHost& window) { window.ShowSettings(precisionItem, roundingItem); });
}

void ThreadedHost::ShowValidation(ValidationShown shown) {
    Post([shown](RunHost& window) { window.ShowValidation(shown); });
}

void ThreadedHost::ShowRuntime(const std::string& runtime) {
    Post([runtime](RunHost& window) { window.ShowRuntime(runtime); });
}

void ThreadedHost::ShowNotice(const std::string& notice) {
    Post([notice](RunHost& window) { window.ShowNotice(notice); });
}

void ThreadedHost::SetText(SpreadEdit edit, const std::string& text) {
    Post([edit, text](RunHost& window) { window.SetText(edit, text); });
}

void ThreadedHost::SetMaxSpreadColour(SpreadColour colour) {
    Post([colour](RunHost& window) { window.SetMaxSpreadColour(colour); });
}

void ThreadedHost::MirroredReport::Clear() {
    // Cleared at once, so Count() and Line() are right for the run even while the window still
    // shows the old lines.
    lines_.clear();
    host_.Post([](RunHost& window) { window.Report().Clear(); });
}

void ThreadedHost::MirroredReport::Add(const std::string& line, const std::string& detail) {
    lines_.push_back(line);
    host_.Post([line, detail](RunHost& window) { window.Report().Add(line, detail); });
}

void ThreadedHost::MirroredReport::Exchange(int i, int j) {
    // Both at() calls check their index before the swap, and a negative index becomes a huge
    // size_t and throws too. A bad index therefore changes neither report.
    std::swap(lines_.at(static_cast<std::size_t>(i)), lines_.at(static_cast<std::size_t>(j)));
    host_.Post([i, j](RunHost& window) { window.Report().Exchange(i, j); });
}

void ThreadedHost::MirroredReport::Delete(int index) {
    // Checked by hand because erase does not check; an index equal to Count() would erase end().
    if (index < 0 || index >= Count()) throw std::out_of_range("report line index out of range");
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    host_.Post([index](RunHost& window) { window.Report().Delete(index); });
}

void ThreadedHost::PostedProgress::Begin(const std::string& title, int steps) {
    // No copy is kept, since the run reads nothing back from progress.
    host_.Post([title, steps](RunHost& window) { window.Progress().Begin(title, steps); });
}

void ThreadedHost::PostedProgress::Step(const std::string& item) {
    host_.Post([item](RunHost& window) { window.Progress().Step(item); });
}

void ThreadedHost::PostedProgress::End() {
    host_.Post([](RunHost& window) { window.Progress().End(); });
}

}  // namespace ostravine
