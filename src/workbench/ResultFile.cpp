// Header lines and appending a run to a result file.
#include "workbench/ResultFile.h"

#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/Locale.h"

namespace ostravine {

namespace {

// Each written line ends with this pair, and SplitLines compares against it to take the pair as
// one break.
constexpr char LineEnd[] = "\r\n";

// Either character counts, so a file whose last line ends in a bare \n gets no further line end
// before the next run.
bool EndsWithLineEnd(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace

std::string ResultHeaderLine1(RunKind kind, const std::string& date, const std::string& time,
                              const std::string& programFileName, const std::string& programVersion,
                              const std::string& buildSettings) {
    const char* word = kind == RunKind::Validation ? "validation" : "benchmark";
    return "[" + date + " " + time + "] Running \"" + programFileName + "\" " + word + " version " + programVersion +
           " with compiler settings: \"" + buildSettings + "\".";
}

std::string ResultHeaderLine2(const std::string& os, const std::string& cpu, const std::string& features) {
    return "OS: \"" + os + "\". CPU :\"" + cpu + " / " + features + "\".";
}

// The run goes after what the file already holds, and the file is replaced as a whole. The result
// is the lines of the entire new content, earlier runs included.
std::vector<std::string> AppendRunToResultFile(const std::string& fileName, const std::string& header1,
                                               const std::string& header2,
                                               const std::vector<std::string>& reportLines) {
    std::string content;
    ReadWholeFile(fileName, content);
    // Without this an unfinished last line would run into header1. Empty content is left alone, so
    // a new file does not start with a blank line.
    if (!content.empty() && !EndsWithLineEnd(content)) content += LineEnd;
    content += header1 + LineEnd;
    content += header2 + LineEnd;
    for (const auto& line : reportLines) content += line + LineEnd;
    // The blank line closes the run; SplitLines returns it as an empty string.
    content += LineEnd;
    ReplaceFile(fileName, content);
    return SplitLines(content);
}

// "a\r\nb\n\nc" gives a, b, an empty line and c. A line end at the very end of the text adds no
// empty line after it.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + (text.compare(end, 2, LineEnd) == 0 ? 2 : 1);
    }
    return lines;
}

std::string ShortDateNow() { return FormatShortDate(std::time(nullptr)); }

std::string LongTimeNow() { return FormatLongTime(std::time(nullptr)); }

}  // namespace ostravine
