// Messages about the input, on the error stream as they come.
#include "results/Diagnostics.h"

namespace ostravine {

// Counts each report as a skip or a note, then writes it only while its file has had fewer than
// MessagesPerFile; later ones go to Untold, so WriteSummary belongs after the last report.
void Diagnostics::Report(InputIssue issue, const std::string& file, std::size_t line, const std::string& text) {
    (issue == InputIssue::Skipped ? Skips : Notes) += 1;
    std::size_t& shown = Shown[file];
    if (shown >= MessagesPerFile) {
        ++Untold[file];
        return;
    }
    ++shown;
    Out << file;
    if (line > 0) Out << ':' << line;
    Out << (issue == InputIssue::Skipped ? ": skipped: " : ": note: ") << text << '\n';
}

void Diagnostics::WriteSummary() {
    for (const auto& [file, count] : Untold) {
        Out << file << ": " << count << " more messages of this file not shown\n";
    }
    Out.flush();
}

}  // namespace ostravine
