// Writing the tables.
#include "results/ResultOutput.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

// Turns finished tables into Markdown, CSV or an HTML page with an SVG chart under each table.
// WriteMarkdown and WriteHtml take the wording of a filled cell from PartsOf and join the parts
// with Joined, so both say the same; WriteCsv reads the cell's fields itself. A table's Columns
// hold indexes into tables.Columns, while At takes positions within the table, so the loops carry
// a position and look up the index for labels, keys and colours. Escaping happens during writing,
// with a function for each form, so the tables should hold raw text.
constexpr const char* FiguresText =
    "Figures are run times from the benchmark result files (plain + aligned time, in 1/300 s over 20,001,000 calls; "
    "lower is faster): the best and the median of the blocks pooled for a processor, ABI and program version, the "
    "number of blocks and their spread (worst over best). The verdict comes from the validation files of the same "
    "processor, ABI and version. \"fastest\" marks the quickest candidate that passed there; \"tied\" marks all "
    "that passed within one unit or 1 % (whichever is more) of it.";
constexpr const char* MarksText =
    "† failed on some processor (validation or benchmark). ⚠ the blocks differ by more than 20 %. "
    "Throughput and latency come from the timing exports (JSON) of the same processor and ABI.";

// Uses to_chars because it ignores the locale: the decimal sign is a point everywhere, which the
// CSV fields and the SVG coordinates depend on.
std::string Fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// Three significant digits, as a reader compares them.
std::string Significant(double value) {
    const double magnitude = std::fabs(value);
    // The larger the value, the fewer decimals: 134.2 becomes "134", 26.64 becomes "26.6", 3.14159
    // becomes "3.14" and 0.5 becomes "0.500".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    return Fixed(value, decimals);
}

std::string UnitText(const std::string& unit) { return unit == "cycles" ? "cyc" : unit; }

// No verdict gives an empty text, which leaves the CSV field blank; PartsOf puts words in its
// place for the other two forms.
const char* VerdictText(Verdict verdict) {
    return verdict == Verdict::Passed ? "Passed" : verdict == Verdict::Failed ? "Failed" : "";
}

const char* FastestText(Fastest mark) { return mark == Fastest::Yes ? "yes" : mark == Fastest::Tied ? "tied" : ""; }

// Quotes a field only if a comma, quote or line break would otherwise split it, and doubles the
// quotes inside: a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string MarkdownText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        // An unescaped bar would end the table cell and shift the rest of the row; the other
        // characters would start emphasis, an escape, code or an HTML tag.
        if (c == '|' || c == '*' || c == '\\' || c == '`' || c == '<') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Covers both kinds of quote as well, so the result also fits inside an attribute. Apply it
// exactly once: a second pass would turn "&lt;" into "&amp;lt;" and show the entity itself. Bytes
// of multi-byte UTF-8 characters match no case and pass unchanged.
std::string HtmlText(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// The parts of a cell, each a short text, in reading order.
struct CellParts {
    std::string Figures;  // "95 / 96"
    std::string Blocks;   // "3 blocks"
    std::string Spread;   // "1.1 %"
    std::string Verdict;
    std::string Export;  // "tp 26.6 cyc, lat 30.1 cyc"
};

// Needs Median and Spread to be set whenever Best is, as it reads them without asking. Parts with
// nothing to say stay empty for Joined to drop. The texts are not escaped yet; WriteHtml does that
// before adding its own tags.
CellParts PartsOf(const TableCell& cell) {
    CellParts parts;
    if (cell.Best) {
        parts.Figures = std::to_string(*cell.Best) + " / " + FigureText(*cell.Median);
        parts.Blocks = std::to_string(cell.Blocks) + (cell.Blocks == 1 ? " block" : " blocks");
        parts.Spread = Fixed(*cell.Spread, 1) + " %";
    } else if (cell.BenchmarkFailed) {
        parts.Figures = "benchmark Failed";
    }
    // Some blocks gave figures although a benchmark failed, so both facts are shown: "95 / 96,
    // once Failed". Without figures the branch above has already said it.
    if (cell.Best && cell.BenchmarkFailed) parts.Figures += ", once Failed";
    parts.Verdict = cell.Validation == Verdict::None ? "no verdict" : VerdictText(cell.Validation);
    if (cell.Throughput) parts.Export = "tp " + Significant(*cell.Throughput) + " " + UnitText(cell.ThroughputUnit);
    if (cell.Latency) {
        if (!parts.Export.empty()) parts.Export += ", ";
        parts.Export += "lat " + Significant(*cell.Latency) + " " + UnitText(cell.LatencyUnit);
    }
    return parts;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        // Dropping empty parts here keeps separators from doubling or standing at the ends: "95 /
        // 96", "", "Passed" joined by ", " gives "95 / 96, Passed".
        if (part.empty()) continue;
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

// Whole values lose their decimals: with one decimal asked for, 96.0 gives "96" and 95.5 gives
// "95.5". The comparison is exact, so a value a hair off a whole number keeps its decimals.
// Infinity fails the size test and goes to the last line.
std::string FigureText(double value, int decimals) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) return Fixed(value, 0);
    return Fixed(value, decimals);
}

void WriteMarkdown(const ResultTables& tables, std::ostream& out) {
    out << "## Results by processor\n\n";
    // Ends here without the processor list and the notes, unlike WriteHtml, which writes those
    // parts even when there are no tables.
    if (tables.Tables.empty()) {
        out << "No results.\n";
        return;
    }
    for (const PrecisionTable& table : tables.Tables) {
        out << "### " << PrecisionWords[table.Precision] << "\n\n| Candidate |";
        for (const std::size_t column : table.Columns) out << ' ' << tables.Columns[column].Label << " |";
        out << "\n|---|";
        for (std::size_t i = 0; i < table.Columns.size(); ++i) out << "---|";
        out << '\n';
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            out << "| " << MarkdownText(table.Candidates[row]) << " |";
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const std::optional<TableCell>& cell = table.At(row, column);
                // An absent cell means there is nothing at all for this pair. A cell that exists
                // but has no figures goes on, and shows at least its verdict or the lack of one.
                if (!cell) {
                    out << " – |";
                    continue;
                }
                const CellParts parts = PartsOf(*cell);
                std::vector<std::string> shown{
                    parts.Figures, parts.Blocks,
                    parts.Spread.empty() ? "" : parts.Spread + (cell->WildSpread ? " ⚠" : ""), parts.Verdict,
                    parts.Export};
                if (cell->Mark != Fastest::No) shown.push_back(cell->Mark == Fastest::Yes ? "**fastest**" : "**tied**");
                if (cell->FailedSomewhere) shown.push_back("†");
                out << ' ' << Joined(shown, " · ") << " |";
            }
            out << '\n';
        }
        out << '\n';
    }
    out << "Processors:\n\n";
    for (std::size_t i = 0; i < tables.Processors.size(); ++i) {
        out << "- P" << (i + 1) << ": " << MarkdownText(tables.Processors[i]) << '\n';
    }
    out << '\n' << FiguresText << ' ' << MarksText << '\n';
}

void WriteCsv(const ResultTables& tables, std::ostream& out) {
    out << ResultsCsvHeader << '\n';
    for (const PrecisionTable& table : tables.Tables) {
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const std::optional<TableCell>& cell = table.At(row, column);
                // Absent cells get no row, so a reader of the CSV must not expect every candidate
                // to appear with every column.
                if (!cell) continue;
                const PoolKey& key = tables.Columns[table.Columns[column]].Key;
                // The order must match ResultsCsvHeader. A missing figure leaves its field empty
                // but keeps the comma, so each row has eleven fields. The spread is a bare number
                // without its percent sign, and the export figures are not written.
                out << PrecisionWords[table.Precision] << ',' << CsvField(table.Candidates[row]) << ','
                    << CsvField(key.Processor) << ',' << key.Abi << ',' << CsvField(key.Version) << ',' << cell->Blocks
                    << ',' << (cell->Best ? std::to_string(*cell->Best) : "") << ','
                    << (cell->Median ? FigureText(*cell->Median) : "") << ','
                    << (cell->Spread ? Fixed(*cell->Spread, 1) : "") << ',' << VerdictText(cell->Validation) << ','
                    << FastestText(cell->Mark) << '\n';
            }
        }
    }
}

namespace {

// Picked by the index into tables.Columns and not by the position in one table, so a column keeps
// its colour from chart to chart. Indexes wrap at eight: columns 0 and 8 look alike.
constexpr std::array<const char*, 8> Palette = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                                "#8c564b", "#e377c2", "#7f7f7f", "#17becf"};

// A step of 1, 2 or 5 times a power of ten that gives about five ticks.
double TickStep(double maximum) {
    // Zero has no logarithm, so a chart without any bar gets a step of 1.
    if (maximum <= 0) return 1;
    const double rough = maximum / 5;
    // The power of ten at or below the rough step. For a maximum of 96 the rough step is 19.2 and
    // the power 10; a step of 10 is too small, 2 times 10 is enough, and the result is 20.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (rough <= step * power) return step * power;
    }
    // Reached only if rounding in the logarithm makes the power come out too small.
    return 10 * power;
}

// A verdict alone has no bar.
bool Charted(const std::optional<TableCell>& cell) { return cell && (cell->Best || cell->BenchmarkFailed); }

// Works in two passes over the rows: the first adds up heights, because the svg element states its
// size before its content, and the second draws. Both must count bars with Charted, or the rows
// would run into the legend or leave a gap above it.
void WriteChart(const ResultTables& tables, const PrecisionTable& table, std::ostream& out) {
    // Left holds the candidate names and Right the notes behind the bars: a bar that reaches the
    // end of the axis stops at 900 - 120 = 780, and its note starts at 784.
    constexpr int Left = 190, Right = 120, Top = 30, BarHeight = 14, GroupGap = 12, Width = 900;
    double maximum = 0;
    for (const auto& cell : table.Cells) {
        if (cell && cell->Best) maximum = std::max(maximum, static_cast<double>(*cell->Best));
    }
    const double step = TickStep(maximum);
    // Rounded up to a whole step so that the last grid line closes the plot: 96 with a step of 20
    // gives 100. Without figures it is 1, which keeps x from dividing by zero.
    const double axisEnd = maximum > 0 ? std::ceil(maximum / step) * step : 1;
    const int plotWidth = Width - Left - Right;
    // Maps a run time to a horizontal position. The plot is 900 - 190 - 120 = 590 wide, so 95 on
    // an axis to 100 lands at 190 + 0.95 * 590 = 750.5.
    const auto x = [&](double value) { return Left + value / axisEnd * plotWidth; };

    int groupsHeight = 0;
    for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
        int bars = 0;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) bars += Charted(table.At(row, column));
        // A candidate without bars still takes the height of one, so that its name has a line to
        // stand on. Three bars take 3 * 14 + 12 = 54.
        groupsHeight += std::max(1, bars) * BarHeight + GroupGap;
    }
    const int legendTop = Top + groupsHeight + 30;
    const int height = legendTop + static_cast<int>(table.Columns.size()) * 18 + 10;
    const std::string word(PrecisionWords[table.Precision]);

    // The classes used from here on get their look from the style block of WriteHtml. The end and
    // middle anchors of names and tick figures are set there too, so the chart relies on that page
    // for its alignment.
    out << "<svg class=\"chart\" width=\"" << Width << "\" height=\"" << height << "\" viewBox=\"0 0 " << Width << ' '
        << height << "\" role=\"img\" aria-label=\"" << word << " candidates by processor: best run time\">\n";
    out << "<text x=\"" << Left << "\" y=\"16\" class=\"title\">" << word
        << ": best run time per processor (bar), median (tick); lower is faster</text>\n";
    // The added half step lets the last grid line through even if repeated addition has drifted
    // slightly past the end of the axis; a full step would draw one too many.
    for (double tick = 0; tick <= axisEnd + step / 2; tick += step) {
        out << "<line class=\"grid\" x1=\"" << Fixed(x(tick), 1) << "\" y1=\"" << Top << "\" x2=\"" << Fixed(x(tick), 1)
            << "\" y2=\"" << Top + groupsHeight << "\"/><text class=\"tick\" x=\"" << Fixed(x(tick), 1) << "\" y=\""
            << Top + groupsHeight + 14 << "\">" << FigureText(tick) << "</text>\n";
    }
    int y = Top;
    for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
        int bars = 0;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) bars += Charted(table.At(row, column));
        const int groupHeight = std::max(1, bars) * BarHeight;
        out << "<text class=\"name\" x=\"" << Left - 8 << "\" y=\"" << y + groupHeight / 2 + 4 << "\">"
            << HtmlText(table.Candidates[row]) << "</text>\n";
        int barY = y;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            const std::optional<TableCell>& cell = table.At(row, column);
            // A skipped column takes no height either, so the bars of a candidate stay packed
            // together.
            if (!Charted(cell)) continue;
            const char* colour = Palette[table.Columns[column] % Palette.size()];
            const std::string label = tables.Columns[table.Columns[column]].Label;
            if (cell->Best) {
                // Either kind of failure on this column fades and outlines the bar.
                // FailedSomewhere does not count here, as it may come from another processor; it
                // adds only the dagger to the note.
                const bool failed = cell->Validation == Verdict::Failed || cell->BenchmarkFailed;
                out << "<rect class=\"bar" << (failed ? " failed" : "") << "\" x=\"" << Left << "\" y=\"" << barY + 1
                    << "\" width=\"" << Fixed(x(static_cast<double>(*cell->Best)) - Left, 1) << "\" height=\""
                    << BarHeight - 2 << "\" fill=\"" << colour << "\"><title>" << HtmlText(table.Candidates[row])
                    << ", " << HtmlText(label) << ": best " << *cell->Best << ", median " << FigureText(*cell->Median)
                    << "</title></rect>";
                // Comes after the bar because SVG paints in document order; written earlier, a
                // tick inside the bar would be covered by it.
                out << "<line class=\"median\" x1=\"" << Fixed(x(*cell->Median), 1) << "\" y1=\"" << barY << "\" x2=\""
                    << Fixed(x(*cell->Median), 1) << "\" y2=\"" << barY + BarHeight << "\"/>";
                std::string note = std::to_string(*cell->Best);
                if (cell->Mark == Fastest::Yes) note += " fastest";
                if (cell->Mark == Fastest::Tied) note += " tied";
                if (cell->Validation == Verdict::Failed) note += " Failed";
                if (cell->FailedSomewhere) note += " †";
                if (cell->WildSpread) note += " ⚠";
                out << "<text class=\"value\" x=\"" << Fixed(x(static_cast<double>(*cell->Best)) + 4, 1) << "\" y=\""
                    << barY + BarHeight - 3 << "\">" << HtmlText(note) << "</text>\n";
            } else {
                // There is no run time to draw, so the words stand where the bar would start and
                // still take up a bar's height.
                out << "<text class=\"value\" x=\"" << Left + 4 << "\" y=\"" << barY + BarHeight - 3 << "\">"
                    << "benchmark Failed</text>\n";
            }
            barY += BarHeight;
        }
        y += groupHeight + GroupGap;
    }
    // Lists all columns of the table, including those without a bar in this chart, in step with
    // the 18 units for each column that went into the height.
    for (std::size_t column = 0; column < table.Columns.size(); ++column) {
        const int legendY = legendTop + static_cast<int>(column) * 18;
        out << "<rect class=\"swatch\" x=\"" << Left << "\" y=\"" << legendY - 10
            << "\" width=\"12\" height=\"12\" fill=\"" << Palette[table.Columns[column] % Palette.size()]
            << "\"/><text class=\"legend\" x=\"" << Left + 18 << "\" y=\"" << legendY << "\">"
            << HtmlText(tables.Columns[table.Columns[column]].Label) << "</text>\n";
    }
    out << "</svg>\n";
}

}  // namespace

void WriteHtml(const ResultTables& tables, std::ostream& out) {
    // The charset has to be declared because the dagger, warning sign, dash and middle dot are
    // written as plain characters and not as entities.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>Results by processor</title>\n<style>\n"
           "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
           "table.results{border-collapse:collapse;margin:0.5em 0 1em}\n"
           "table.results th,table.results td{border:1px solid #bbb;padding:3px "
           "6px;font-size:13px;vertical-align:top}\n"
           "table.results th{background:#eee}\n"
           "td.fastest{background:#d8f5d0;font-weight:bold}\ntd.tied{background:#eef9e6}\n"
           "td.failed{background:#fbe0e0}\nspan.wild{color:#b00;font-weight:bold}\n"
           "span.mark{font-weight:bold}\nsvg.chart{display:block;margin-bottom:2em}\n"
           "svg .title{font-size:14px;font-weight:bold}\nsvg .name{font-size:12px;text-anchor:end}\n"
           "svg .tick{font-size:11px;text-anchor:middle;fill:#555}\nsvg .grid{stroke:#ddd}\n"
           "svg .value,svg .legend{font-size:11px}\nsvg .median{stroke:#000;stroke-width:2}\n"
           "svg .failed{fill-opacity:0.35;stroke:#c00;stroke-width:1.5}\n"
           "</style>\n</head>\n<body>\n<h1>Results by processor</h1>\n";
    if (tables.Tables.empty()) out << "<p>No results.</p>\n";
    for (const PrecisionTable& table : tables.Tables) {
        const std::string word(PrecisionWords[table.Precision]);
        out << "<h2>" << word << "</h2>\n<table class=\"results\" id=\"table-" << word
            << "\">\n<thead><tr><th>Candidate</th>";
        for (const std::size_t column : table.Columns)
            out << "<th>" << HtmlText(tables.Columns[column].Label) << "</th>";
        out << "</tr></thead>\n<tbody>\n";
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            out << "<tr><th>" << HtmlText(table.Candidates[row]) << "</th>";
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (!cell) {
                    out << "<td>–</td>";
                    continue;
                }
                const CellParts parts = PartsOf(*cell);
                // The mark is asked first, so a cell that is fastest or tied keeps that colour
                // even if one of its benchmarks failed; the text of the cell still says so.
                const char* kind = cell->Mark == Fastest::Yes    ? " class=\"fastest\""
                                   : cell->Mark == Fastest::Tied ? " class=\"tied\""
                                   : (cell->Validation == Verdict::Failed || cell->BenchmarkFailed)
                                       ? " class=\"failed\""
                                       : "";
                // Each text is escaped on its own before joining, because the spans added below
                // are real markup and would be shown as text if the joined cell were escaped.
                std::vector<std::string> shown{HtmlText(parts.Figures), HtmlText(parts.Blocks)};
                if (!parts.Spread.empty()) {
                    shown.push_back(cell->WildSpread ? "<span class=\"wild\">" + HtmlText(parts.Spread) + " ⚠</span>"
                                                     : HtmlText(parts.Spread));
                }
                shown.push_back(HtmlText(parts.Verdict));
                shown.push_back(HtmlText(parts.Export));
                if (cell->Mark != Fastest::No) {
                    shown.push_back(std::string("<span class=\"mark\">") +
                                    (cell->Mark == Fastest::Yes ? "fastest" : "tied") + "</span>");
                }
                if (cell->FailedSomewhere) shown.push_back("<span class=\"wild\">†</span>");
                out << "<td" << kind << ">" << Joined(shown, " · ") << "</td>";
            }
            out << "</tr>\n";
        }
        out << "</tbody>\n</table>\n";
        // Takes the same table, so the chart shows the candidates in the order of the rows above
        // it.
        WriteChart(tables, table, out);
    }
    if (!tables.Processors.empty()) {
        out << "<h2>Processors</h2>\n<ul class=\"processors\">\n";
        for (std::size_t i = 0; i < tables.Processors.size(); ++i) {
            out << "<li>P" << (i + 1) << ": " << HtmlText(tables.Processors[i]) << "</li>\n";
        }
        out << "</ul>\n";
    }
    out << "<p>" << HtmlText(FiguresText) << "</p>\n<p>" << HtmlText(MarksText) << "</p>\n</body>\n</html>\n";
}

}  // namespace ostravine
