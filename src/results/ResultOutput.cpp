// Writing the tables.
#include "results/ResultOutput.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "kernels/Precision.h"
#include "results/Utf8Text.h"

namespace ostravine {

namespace {

// Turns finished result tables into Markdown, CSV or an HTML page with SVG bar charts. The writers
// walk the precision tables, then the candidates as rows, then the columns, and an empty optional
// stands for a combination without results. Markdown and HTML word a cell through PartsOf and
// Joined, while CSV gives its values separate fields. Names and labels pass through MarkdownText,
// CsvField or HtmlText, according to the format they go into. A chart is measured completely
// before its first element is written, because the SVG's size stands in its opening tag.
constexpr const char* FiguresText =
    "Figures are run times from the benchmark result files (plain + aligned time, in 1/300 s over 20,001,000 calls; "
    "lower is faster): the best and the median of the blocks pooled for a processor, ABI and program version, the "
    "number of blocks and their spread (worst over best). The verdict comes from the validation files of the same "
    "processor, ABI and version. \"fastest\" marks the quickest candidate that passed there; \"tied\" marks all "
    "that passed within one unit or 1 % (whichever is more) of it.";
// Nothing here works out the 20 %: the writers show WildSpread as the cell holds it, so this text
// has to agree with the code that sets that flag.
constexpr const char* MarksText =
    "† failed on some processor (validation or benchmark). ⚠ the blocks differ by more than 20 %. "
    "Throughput and latency come from the timing exports (JSON) of the same processor and ABI.";

std::string Fixed(double value, int decimals) {
    std::array<char, 64> buffer{};
    // to_chars pays no heed to the locale, so the decimal sign is a point; a decimal comma would
    // split a CSV field and spoil an SVG coordinate.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    return std::string(buffer.data(), result.ptr);
}

// Three significant digits, as a reader compares them.
std::string Significant(double value) {
    const double magnitude = std::fabs(value);
    // 130.4 gives "130", 26.63 gives "26.6" and 3.14159 gives "3.14"; below 1 there are three
    // decimals, so 0.0266 gives "0.027". The decimals are chosen before rounding, so 9.996 comes
    // out as "10.00".
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    return Fixed(value, decimals);
}

// Units other than "cycles" are written as they come.
std::string UnitText(const std::string& unit) { return unit == "cycles" ? "cyc" : unit; }

// No verdict gives an empty text, which leaves the CSV field empty; PartsOf puts words in its
// place for the other formats.
const char* VerdictText(Verdict verdict) {
    return verdict == Verdict::Passed ? "Passed" : verdict == Verdict::Failed ? "Failed" : "";
}

const char* FastestText(Fastest mark) { return mark == Fastest::Yes ? "yes" : mark == Fastest::Tied ? "tied" : ""; }

// A text cell; the numbers are written as they are. A cell that begins as
// a formula does (=, +, -, @, or a TAB or CR before one) gets a leading
// apostrophe inside quotes, which a spreadsheet takes as "this is text".
std::string CsvField(const std::string& raw) {
    std::string text = ValidUtf8(raw);
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    if (formula) text.insert(0, 1, '\'');
    // A formula is quoted even when it holds no separator: =1+2 is written as "'=1+2", quotes
    // included. Other text is quoted only for a comma, a quote or a line break.
    if (!formula && text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside a quoted field is doubled, so a"b becomes "a""b".
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would be
// negative there and count as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Written out as ranges so that neither the locale nor a negative char plays a part.
bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Shown as the text it is: every character that Markdown (with the tables,
// strikethrough and maths of the common renderers) would read as markup is
// escaped, '&' as an entity so that "&lt;" stays those four characters. A
// '_' inside a word ("RectSub_WAZ_IA32") starts no emphasis and stays bare,
// and so does ']', which with no '[' before it links nothing.
// A line break would end the table row, so no control character is kept.
std::string MarkdownText(const std::string& raw) {
    const std::string text = ValidUtf8(raw);
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsControl(c)) {
            escaped += ReplacementCharacter;
            continue;
        }
        if (c == '&') {
            escaped += "&amp;";
            continue;
        }
        // Both neighbours must exist and be ASCII letters or digits. The '_' in "WAZ_IA32" stays
        // bare, while one at the start or end of the text, or beside a character beyond ASCII, is
        // escaped.
        const bool inWord = i > 0 && i + 1 < text.size() && IsAsciiAlnum(text[i - 1]) && IsAsciiAlnum(text[i + 1]);
        if (std::string_view("\\`*|<>[~$").find(c) != std::string_view::npos || (c == '_' && !inWord)) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

// Text and attribute values alike; a control character that is no white
// space would make the SVG, taken out of the page, no XML.
std::string HtmlText(const std::string& raw) {
    std::string escaped;
    for (const char c : ValidUtf8(raw)) {
        // TAB, LF and CR are kept, since XML allows them and they do not break a table cell here
        // as they would in Markdown.
        if (IsControl(c) && c != '\t' && c != '\n' && c != '\r') {
            escaped += ReplacementCharacter;
            continue;
        }
        // Both kinds of quote are replaced too, so the result fits between the quotes of an
        // attribute. Escaping a text twice would show the entities themselves, so callers escape
        // once and add their tags afterwards.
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

CellParts PartsOf(const TableCell& cell) {
    CellParts parts;
    // Median and Spread are read without a test of their own, so a cell that has Best must have
    // both. A cell with a verdict alone leaves Figures, Blocks and Spread empty.
    if (cell.Best) {
        parts.Figures = std::to_string(*cell.Best) + " / " + FigureText(*cell.Median);
        parts.Blocks = std::to_string(cell.Blocks) + (cell.Blocks == 1 ? " block" : " blocks");
        parts.Spread = Fixed(*cell.Spread, 1) + " %";
    } else if (cell.BenchmarkFailed) {
        parts.Figures = "benchmark Failed";
    }
    // Blocks with figures and a failed benchmark can meet in one cell, which then reads "95 / 96,
    // once Failed".
    if (cell.Best && cell.BenchmarkFailed) parts.Figures += ", once Failed";
    // VerdictText would give an empty text for None and Joined would drop it, so the missing
    // verdict is put into words here.
    parts.Verdict = cell.Validation == Verdict::None ? "no verdict" : VerdictText(cell.Validation);
    if (cell.Throughput) parts.Export = "tp " + Significant(*cell.Throughput) + " " + UnitText(cell.ThroughputUnit);
    // Throughput and latency are independent of each other: either may stand alone, and the comma
    // is added only when both are there.
    if (cell.Latency) {
        if (!parts.Export.empty()) parts.Export += ", ";
        parts.Export += "lat " + Significant(*cell.Latency) + " " + UnitText(cell.LatencyUnit);
    }
    return parts;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const std::string& part : parts) {
        // Empty parts are passed over before the separator is added, so a cell without figures
        // does not begin with a separator or show two in a row.
        if (part.empty()) continue;
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

std::string FigureText(double value, int decimals) {
    // A whole value loses its decimals: with one decimal asked for, 96.0 gives "96" and 96.5 gives
    // "96.5". From 1e15 on, the decimals are written in either case.
    if (value == std::floor(value) && std::fabs(value) < 1e15) return Fixed(value, 0);
    return Fixed(value, decimals);
}

void WriteMarkdown(const ResultTables& tables, std::ostream& out) {
    out << "## Results by processor\n\n";
    // Without tables the output ends here, with neither the processors nor the explanations;
    // WriteHtml goes on and writes them.
    if (tables.Tables.empty()) {
        out << "No results.\n";
        return;
    }
    for (const PrecisionTable& table : tables.Tables) {
        out << "### " << PrecisionWords[table.Precision] << "\n\n| Candidate |";
        // table.Columns holds indexes into tables.Columns, which the tables share, whereas
        // table.At takes the position within table.Columns. Mixing the two up would put results
        // under another processor's label.
        for (const std::size_t column : table.Columns) out << ' ' << MarkdownText(tables.Columns[column].Label) << " |";
        out << "\n|---|";
        // The delimiter row needs as many cells as the header row, or Markdown does not take the
        // lines for a table.
        for (std::size_t i = 0; i < table.Columns.size(); ++i) out << "---|";
        out << '\n';
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            out << "| " << MarkdownText(table.Candidates[row]) << " |";
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (!cell) {
                    // A missing result still fills its place; without it the later cells of the
                    // row would move one column to the left.
                    out << " – |";
                    continue;
                }
                const CellParts parts = PartsOf(*cell);
                // Parts may be empty here, since Joined leaves them out. The warning sign is tied
                // to the spread and so disappears with it: "25.0 % ⚠" or nothing.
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
        // The number is the place in the list plus one, so the first processor is P1 and a change
        // of order renumbers them.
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
                // A combination without results gives no row at all, unlike the other two formats,
                // which fill its place with a dash.
                if (!cell) continue;
                const PoolKey& key = tables.Columns[table.Columns[column]].Key;
                // The eleven fields follow the order of ResultsCsvHeader, and the two must change
                // together. A missing figure leaves its field empty but keeps its comma, so later
                // values stay under their own headings. Numbers go out without CsvField, which
                // would take a leading minus for a formula.
                out << PrecisionWords[table.Precision] << ',' << CsvField(table.Candidates[row]) << ','
                    << CsvField(key.Processor) << ',' << CsvField(key.Abi) << ',' << CsvField(key.Version) << ','
                    << cell->Blocks << ',' << (cell->Best ? std::to_string(*cell->Best) : "") << ','
                    << (cell->Median ? FigureText(*cell->Median) : "") << ','
                    << (cell->Spread ? Fixed(*cell->Spread, 1) : "") << ',' << VerdictText(cell->Validation) << ','
                    << FastestText(cell->Mark) << '\n';
            }
        }
    }
}

namespace {

// Indexed by the place in the shared tables.Columns, modulo 8. A column therefore has the same
// colour in each chart, and the ninth shares the colour of the first.
constexpr std::array<const char*, 8> Palette = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd",
                                                "#8c564b", "#e377c2", "#7f7f7f", "#17becf"};

// A step of 1, 2 or 5 times a power of ten that gives about five ticks.
double TickStep(double maximum) {
    // Keeps zero from log10 when no cell has a figure above it.
    if (maximum <= 0) return 1;
    const double rough = maximum / 5;
    // For a maximum of 95, rough is 19 and power is 10. A step of 10 is too small and 20 is
    // enough, which gives ticks at 0, 20, 40, 60, 80 and 100.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (rough <= step * power) return step * power;
    }
    // Reached only if rounding in log10 or pow leaves power a little too small for the last step
    // to cover rough.
    return 10 * power;
}

// The bytes of the UTF-8 character that begins with this byte.
std::size_t CharacterLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    // Expects valid UTF-8. The result is at least 1, even for a continuation byte, so the loops
    // that step by it come to an end.
    return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The width of one character in ems, as wide as the sans-serif faces a
// browser picks draw it or a little wider; anything beyond ASCII is taken
// to be a whole em (the ideographs are).
double CharacterWidth(std::string_view character) {
    // The caller passes one whole character and never an empty view, since front() below needs a
    // byte.
    if (character.size() > 1) return 1.0;
    const char c = character.front();
    if (std::string_view("iljI.,:;!'|()[] ").find(c) != std::string_view::npos) return 0.4;
    if (std::string_view("frt-").find(c) != std::string_view::npos) return 0.5;
    if (c == 'm' || c == 'W' || c == 'M') return 1.0;
    if (c == 'w') return 0.85;
    if (c >= 'a' && c <= 'z') return 0.65;
    return 0.8;  // capitals, digits, '_' and the other signs
}

// A text drawn at the chart's size of names.
constexpr double NameSize = 12;

double TextWidth(std::string_view text) {
    double width = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Bounds the step by the bytes left, so that a lead byte near the end cannot carry the
        // position past the text.
        const std::size_t length = std::min(CharacterLength(text[at]), text.size() - at);
        // Sums estimated ems and scales them to pixels at the end: "Ab" is 0.8 + 0.65 = 1.45 em,
        // or 17.4 pixels at size 12.
        width += CharacterWidth(text.substr(at, length));
        at += length;
    }
    return width * NameSize;
}

// A name that fits the room whole, or its beginning and end around an
// ellipsis: the ends are where names of one family differ ("..._1",
// "..._2"). The whole name then goes into the text's tooltip.
struct FittedText {
    std::string Shown;
    bool Shortened = false;
};

FittedText Fitted(const std::string& raw, double room) {
    const std::string text = ValidUtf8(raw);
    if (TextWidth(text) <= room) return {text, false};
    // Shortening works on whole characters, so the bytes of one character are never torn apart.
    std::vector<std::string_view> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min(CharacterLength(text[at]), text.size() - at);
        characters.push_back(std::string_view(text).substr(at, length));
        at += length;
    }
    constexpr std::string_view Ellipsis = "\u2026";
    // The ellipsis takes its 12 pixels first. If the room is smaller still, left is negative, no
    // character fits and the ellipsis stands alone.
    double left = room - TextWidth(Ellipsis);
    // Characters kept from each end: two from the front for one from the back.
    std::size_t head = 0, tail = 0;
    // Steps 0 and 1 take from the front, step 2 from the back, and so on until a character does
    // not fit. "ABCDEFG" is 67.2 pixels wide; in a room of 66, 54 remain beside the ellipsis,
    // enough for five characters of 9.6, and "ABCD…G" is shown. The loop's bound keeps the two
    // ends from overlapping.
    for (std::size_t step = 0; head + tail < characters.size(); ++step) {
        const bool takeHead = step % 3 != 2;
        const std::string_view next = takeHead ? characters[head] : characters[characters.size() - 1 - tail];
        const double width = CharacterWidth(next) * NameSize;
        if (width > left) break;
        left -= width;
        ++(takeHead ? head : tail);
    }
    std::string shown;
    for (std::size_t i = 0; i < head; ++i) shown += characters[i];
    shown += Ellipsis;
    for (std::size_t i = characters.size() - tail; i < characters.size(); ++i) shown += characters[i];
    return {shown, true};
}

// The name as the chart's text: escaped, and with the whole name as its
// tooltip when it had to be shortened.
std::string ChartText(const std::string& name, double room) {
    // Returns finished markup, which must not be escaped again. The title element comes first
    // inside the text element, where browsers show it as a tooltip.
    const FittedText fitted = Fitted(name, room);
    if (!fitted.Shortened) return HtmlText(fitted.Shown);
    return "<title>" + HtmlText(name) + "</title>" + HtmlText(fitted.Shown);
}

// A verdict alone has no bar.
bool Charted(const std::optional<TableCell>& cell) { return cell && (cell->Best || cell->BenchmarkFailed); }

void WriteChart(const ResultTables& tables, const PrecisionTable& table, std::ostream& out) {
    constexpr int Right = 120, Top = 30, BarHeight = 14, GroupGap = 12, PlotWidth = 590;
    // The names' column widens for long names, up to a bound; a name wider
    // still is shortened to fit, never cut at the chart's edge.
    constexpr int NameGap = 8, Edge = 2, NarrowestLeft = 190, WidestLeft = 400;
    double widest = 0;
    for (const std::string& name : table.Candidates) widest = std::max(widest, TextWidth(ValidUtf8(name)));
    // A widest name of 230.4 pixels gives 231 + 8 + 2 = 241. Short names leave the column at 190,
    // and names that need more than 400 are shortened by ChartText.
    const int Left = std::clamp(static_cast<int>(std::ceil(widest)) + NameGap + Edge, NarrowestLeft, WidestLeft);
    const int Width = Left + PlotWidth + Right;
    // The same gap and edge are taken off again, so a name that set the width itself still fits
    // whole.
    const double nameRoom = Left - NameGap - Edge;
    // Legend texts begin 18 pixels right of Left, after the swatch. They are drawn at size 11 but
    // measured at size 12, so the estimate leans to the wide side.
    const double legendRoom = Width - (Left + 18) - Edge;
    double maximum = 0;
    for (const auto& cell : table.Cells) {
        if (cell && cell->Best) maximum = std::max(maximum, static_cast<double>(*cell->Best));
    }
    const double step = TickStep(maximum);
    // Rounds the axis up to a whole step: a maximum of 95 with step 20 ends at 100, and a bar of
    // 95 is then 560.5 of the 590 pixels long. Without figures the axis ends at 1, which keeps x
    // from dividing by zero.
    const double axisEnd = maximum > 0 ? std::ceil(maximum / step) * step : 1;
    const auto x = [&](double value) { return Left + value / axisEnd * PlotWidth; };

    int groupsHeight = 0;
    for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
        int bars = 0;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) bars += Charted(table.At(row, column));
        // Three bars take 3 * 14 + 12 = 54 pixels. A candidate without bars still gets the height
        // of one, so that its name has a line. The drawing loop below must use the same sums.
        groupsHeight += std::max(1, bars) * BarHeight + GroupGap;
    }
    const int legendTop = Top + groupsHeight + 30;
    const int height = legendTop + static_cast<int>(table.Columns.size()) * 18 + 10;
    const std::string word(PrecisionWords[table.Precision]);

    out << "<svg class=\"chart\" width=\"" << Width << "\" height=\"" << height << "\" viewBox=\"0 0 " << Width << ' '
        << height << "\" role=\"img\" aria-label=\"" << word << " candidates by processor: best run time\">\n";
    out << "<text x=\"" << Left << "\" y=\"16\" class=\"title\">" << word
        << ": best run time per processor (bar), median (tick); lower is faster</text>\n";
    // The half step of slack keeps the last tick when repeated addition ends slightly above
    // axisEnd.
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
        // The text's y is its baseline, so 4 pixels are added to the middle of the group to centre
        // the letters on it by eye.
        out << "<text class=\"name\" x=\"" << Left - NameGap << "\" y=\"" << y + groupHeight / 2 + 4 << "\">"
            << ChartText(table.Candidates[row], nameRoom) << "</text>\n";
        int barY = y;
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            const std::optional<TableCell>& cell = table.At(row, column);
            // Cells that are not charted take no space, so the bars of a candidate follow one
            // another without gaps.
            if (!Charted(cell)) continue;
            // The legend below picks its colours by the same index; both places must change
            // together.
            const char* colour = Palette[table.Columns[column] % Palette.size()];
            const std::string label = tables.Columns[table.Columns[column]].Label;
            if (cell->Best) {
                // Concerns this cell alone: its bar is drawn pale with a red outline.
                // FailedSomewhere does not alter the bar and adds a † to the note.
                const bool failed = cell->Validation == Verdict::Failed || cell->BenchmarkFailed;
                // The bar is 12 high in a row of 14, which leaves 2 pixels between neighbours.
                // Since x() includes Left, Left is taken off again to get a width.
                out << "<rect class=\"bar" << (failed ? " failed" : "") << "\" x=\"" << Left << "\" y=\"" << barY + 1
                    << "\" width=\"" << Fixed(x(static_cast<double>(*cell->Best)) - Left, 1) << "\" height=\""
                    << BarHeight - 2 << "\" fill=\"" << colour << "\"><title>" << HtmlText(table.Candidates[row])
                    << ", " << HtmlText(label) << ": best " << *cell->Best << ", median " << FigureText(*cell->Median)
                    << "</title></rect>";
                // The tick spans the full row and so stands out above and below the bar.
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
                // Without a best time there is no length to draw, so words stand where the bar
                // would begin.
                out << "<text class=\"value\" x=\"" << Left + 4 << "\" y=\"" << barY + BarHeight - 3 << "\">"
                    << "benchmark Failed</text>\n";
            }
            barY += BarHeight;
        }
        y += groupHeight + GroupGap;
    }
    // The legend lists the columns of this table even when one has no bar in it. Its 18 pixels a
    // line are those counted into the height above.
    for (std::size_t column = 0; column < table.Columns.size(); ++column) {
        const int legendY = legendTop + static_cast<int>(column) * 18;
        out << "<rect class=\"swatch\" x=\"" << Left << "\" y=\"" << legendY - 10
            << "\" width=\"12\" height=\"12\" fill=\"" << Palette[table.Columns[column] % Palette.size()]
            << "\"/><text class=\"legend\" x=\"" << Left + 18 << "\" y=\"" << legendY << "\">"
            << ChartText(tables.Columns[table.Columns[column]].Label, legendRoom) << "</text>\n";
    }
    out << "</svg>\n";
}

}  // namespace

void WriteHtml(const ResultTables& tables, std::ostream& out) {
    // The styles are part of the page, so it needs no other file. Their class names are written by
    // the code below and by WriteChart, and a renamed class loses its look without any error.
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
        // The word also ends the table's id, by which a link or a script can find the table of one
        // precision.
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
                // A cell gets one class, and the mark is asked first: a cell marked fastest or
                // tied keeps that colour even if BenchmarkFailed is set, and its text then still
                // says "once Failed".
                const char* kind = cell->Mark == Fastest::Yes    ? " class=\"fastest\""
                                   : cell->Mark == Fastest::Tied ? " class=\"tied\""
                                   : (cell->Validation == Verdict::Failed || cell->BenchmarkFailed)
                                       ? " class=\"failed\""
                                       : "";
                // The parts are escaped one by one before any span is put around them; the joined
                // text holds tags and is written as it is.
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
        // The chart follows its own table and draws on the same cells, so the two cannot disagree.
        WriteChart(tables, table, out);
    }
    // An empty list would leave a heading with nothing under it.
    if (!tables.Processors.empty()) {
        out << "<h2>Processors</h2>\n<ul class=\"processors\">\n";
        for (std::size_t i = 0; i < tables.Processors.size(); ++i) {
            out << "<li>P" << (i + 1) << ": " << HtmlText(tables.Processors[i]) << "</li>\n";
        }
        out << "</ul>\n";
    }
    // Both texts are kept as plain text for Markdown as well, so their quotes become entities only
    // here.
    out << "<p>" << HtmlText(FiguresText) << "</p>\n<p>" << HtmlText(MarksText) << "</p>\n</body>\n</html>\n";
}

}  // namespace ostravine
