// What the reader says about its input: each message names the file and line, and what was skipped.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>

namespace ostravine {

enum class InputIssue {
    Note,     // read all the same (another line end, another locale's decimal sign)
    Skipped,  // something of the input was left out
};

// Writes each message at once as "file:line: skipped: text" (no line: the
// whole file), so that a long run shows its trouble as it goes and keeps
// nothing. A file that goes wrong on every line says so a bounded number of
// times and then counts the rest, which the summary names.
class Diagnostics {
public:
    explicit Diagnostics(std::ostream& out, std::size_t messagesPerFile = 20)
        : Out(out), MessagesPerFile(messagesPerFile) {}

    void Report(InputIssue issue, const std::string& file, std::size_t line, const std::string& text);
    // One line per file whose messages were cut short.
    void WriteSummary();

    bool AnythingSkipped() const { return Skips > 0; }
    std::size_t SkipCount() const { return Skips; }
    std::size_t NoteCount() const { return Notes; }

private:
    std::ostream& Out;
    std::size_t MessagesPerFile;
    std::size_t Skips = 0;
    std::size_t Notes = 0;
    std::map<std::string, std::size_t> Shown;   // messages written, by file
    std::map<std::string, std::size_t> Untold;  // messages held back, by file
};

}  // namespace ostravine
