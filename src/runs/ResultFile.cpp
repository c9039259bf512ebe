// Header lines and appending a run to a result file.
#include "runs/ResultFile.h"

#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/Locale.h"
#include "platform/StandardStreams.h"

namespace ostravine {

namespace {

constexpr char LineEnd[] = "\r\n";

}  // namespace

std::string ResultHeaderLine1(RunKind kind, const std::string& date, const std::string& time,
                              const std::string& programFileName, const std::string& programVersion,
                              const std::string& buildSettings) {
    const char* word = kind == RunKind::Validation ? "validation" : "benchmark";
    return "[" + date + " " + time + "] Running \"" + programFileName + "\" " + word + " version " + programVersion +
           " with compiler settings: \"" + buildSettings + "\".";
}

// For example "A", "B" and "C" give: OS: "A". CPU :"B / C".
std::string ResultHeaderLine2(const std::string& os, const std::string& cpu, const std::string& features) {
    return "OS: \"" + os + "\". CPU :\"" + cpu + " / " + features + "\".";
}

std::vector<std::string> AppendRunToResultFile(const std::string& fileName, const std::string& header1,
                                               const std::string& header2, const std::vector<std::string>& reportLines,
                                               const LockWait& wait) {
    // These lines stay free of line ends, since they are also the return value; only the block
    // built from them carries CR LF.
    std::vector<std::string> lines{header1, header2};
    lines.insert(lines.end(), reportLines.begin(), reportLines.end());
    // The empty line parts this block from the next run's. Three report lines thus make a block of
    // six: two headers, three lines and this one.
    lines.emplace_back();
    std::string block;
    // The block is joined in full first, so that the append gets it in a single call and a failure
    // has the complete text to pass on.
    for (const auto& line : lines) block += line + LineEnd;
    try {
        AppendToFile(fileName, block, LineEnd, wait);
    } catch (const LockNotTaken& error) {
        // Without unkept text there is nothing to print here, so the error goes on unchanged.
        if (error.Unkept().empty()) throw;
        // No file could keep it: the one place left that takes it whole.
        WriteStandardOutput(error.Unkept());
        // The new error keeps the old message and adds where the block went. Its second text is
        // empty because the block has just been written out. The caller still gets an exception,
        // not the lines.
        throw LockNotTaken(std::string(error.what()) + "; the block is on standard output", std::string());
    }
    return lines;
}

void SaveReport(const std::string& path, const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& line : lines) content += line + LineEnd;
    // The content is complete before the file is touched.
    ReplaceFile(path, content);
}

std::string ShortDateNow() { return FormatShortDate(std::time(nullptr)); }

std::string LongTimeNow() { return FormatLongTime(std::time(nullptr)); }

}  // namespace ostravine
