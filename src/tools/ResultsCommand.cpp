// The ostravine-results command.
#include "tools/ResultsCommand.h"

#include <cmath>

#include "results/Diagnostics.h"
#include "results/ResultInputs.h"
#include "results/ResultOutput.h"
#include "results/ResultTables.h"
#include "results/Utf8Text.h"
#include "sysinfo/ProgramHelp.h"

namespace ostravine {

namespace {

constexpr const char* Usage =
    "usage: ostravine-results [--markdown | --csv | --html] FILE-OR-FOLDER...\n"
    "Reads benchmark and validation result files and timing exports (JSON), searching folders for them,\n"
    "and writes one table per precision, candidates by processor (Markdown by default), on standard\n"
    "output; it writes no file.\n"
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n";

enum class Format { Markdown, Csv, Html };

// A name from the files as the terminal shows it: no control character
// (an escape sequence would act on the terminal), nothing that is no UTF-8.
std::string TerminalText(const std::string& name) {
    // Invalid UTF-8 is dealt with first, so the loop sees only the result. The cast to unsigned
    // char matters where char is signed: without it the bytes of a multi-byte character would
    // compare below 0x20 and turn into '?'.
    std::string text = ValidUtf8(name);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

// Arguments are handled from left to right, and no input is read before all of them have passed.
// So --help after a file name still prints the text and returns 0, while an unknown option before
// it returns 2. Of several format options the last one wins: "--csv --html a.json" gives HTML.
int RunResultsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    Format format = Format::Markdown;
    std::vector<std::string> paths;
    bool onlyPaths = false;
    for (const std::string& argument : arguments) {
        // An empty argument and a lone "-" count as paths, and so does everything after "--": in
        // "-- --csv" the second word is a file name.
        if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
            paths.push_back(argument);
        } else if (argument == "--") {
            onlyPaths = true;
        } else if (argument == "--markdown") {
            format = Format::Markdown;
        } else if (argument == "--csv") {
            format = Format::Csv;
        } else if (argument == "--html") {
            format = Format::Html;
        } else if (argument == "--help" || argument == "-h") {
            out << Usage;
            return 0;
        } else if (argument == "--version") {
            out << VersionText("ostravine-results");
            return 0;
        } else {
            errors << "ostravine-results: unknown option " << argument << '\n' << Usage;
            return 2;
        }
    }
    // Also reached when only format options or a bare "--" were given.
    if (paths.empty()) {
        errors << Usage;
        return 2;
    }

    Diagnostics diagnostics(errors);
    ResultCollection collection;
    const InputSummary summary = ReadInputs(paths, collection, diagnostics);
    const ResultTables tables = collection.Tables();
    switch (format) {
        case Format::Markdown: WriteMarkdown(tables, out); break;
        case Format::Csv: WriteCsv(tables, out); break;
        case Format::Html: WriteHtml(tables, out); break;
    }
    // The notes below go to the other stream. Flushing here puts the whole table ahead of them
    // when both streams end on one terminal.
    out.flush();
    for (const PrecisionTable& table : tables.Tables) {
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (cell && cell->WildSpread) {
                    // table.Columns holds indices into tables.Columns, where the labels are. The
                    // spread is rounded to one decimal: 12.25 becomes 122.5, then 123, and prints
                    // as 12.3.
                    errors << "ostravine-results: note: " << TerminalText(tables.Columns[table.Columns[column]].Label)
                           << ' ' << PrecisionWords[table.Precision] << ' ' << TerminalText(table.Candidates[row])
                           << ": its blocks differ by " << FigureText(std::round(*cell->Spread * 10) / 10)
                           << " % (flagged)\n";
                }
            }
        }
    }
    diagnostics.WriteSummary();
    // Tested before the skipped input, so 2 takes precedence over 1. The tables have been written
    // by then, even if empty.
    if (!summary.AnythingUsable()) {
        errors << "ostravine-results: nothing usable in the input (" << summary.FilesRead << " files read)\n";
        return 2;
    }
    return diagnostics.AnythingSkipped() ? 1 : 0;
}

}  // namespace ostravine
