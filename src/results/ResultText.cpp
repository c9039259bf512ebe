// Reading result files: names, header lines and blocks.
#include "results/ResultText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "results/Utf8Text.h"
#include "runs/Caption.h"

namespace ostravine {

namespace {

// Reads result files line by line and hands each finished block to a callback. ReadResultText
// feeds lines to a BlockReader, whose state says whether it stands between blocks, after a run
// header, inside a block or in report lines without a header. The run header gives program and
// version, the machine header the processor, and the file name the target and possibly the ABI. A
// block is delivered only when an empty line ends it. Messages that come before the file proves to
// hold results are held back, so that a foreign file gets one message in place of many.
constexpr std::size_t BufferedMessages = 20;
// Counted in bytes of the input, before escapes such as "\t" lengthen the text.
constexpr std::size_t QuotedLength = 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Makes a piece of input fit for a one-line message: tabs become visible, other control characters
// become "?", and a cut is shown by dots before the closing quote.
std::string Quoted(std::string_view text) {
    std::string quoted;
    for (const char c : text.substr(0, QuotedLength)) {
        if (c == '\t') {
            quoted += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            quoted += '?';
        } else {
            quoted += c;
        }
    }
    // A cut through a character, like bytes that are no UTF-8, shows as U+FFFD.
    quoted = "\"" + ValidUtf8(quoted);
    if (text.size() > QuotedLength) quoted += "...";
    return quoted + "\"";
}

std::string LinesText(std::size_t first, std::size_t last) {
    return first == last ? "line " + std::to_string(first)
                         : "lines " + std::to_string(first) + "-" + std::to_string(last);
}

const char* EndName(LineEnd end) {
    switch (end) {
        case LineEnd::CrLf: return "CR LF";
        case LineEnd::Lf: return "LF";
        case LineEnd::Cr: return "CR";
        case LineEnd::None: break;
    }
    return "none";
}

}  // namespace

// Splits <prefix>_<version>_<kind>_<target>.txt, with an optional _i386 before the suffix. The
// version ends at the first underscore, while the target may hold more:
// "1.2.0_Validation_abc_v2_i386" gives version 1.2.0, validation, target "abc_v2" and I386 set.
// Gives nothing when a part is missing.
std::optional<ResultFileName> ParseResultFileName(std::string_view fileName) {
    constexpr std::string_view Suffix = ".txt";
    constexpr std::string_view AbiSuffix = "_i386";
    const std::string prefix = std::string(ReportFilePrefix) + "_";
    // The length check comes first so that prefix and suffix cannot share characters and the
    // length computed below cannot wrap around.
    if (fileName.size() < prefix.size() + Suffix.size() || !fileName.starts_with(prefix) ||
        !fileName.ends_with(Suffix)) {
        return std::nullopt;
    }
    std::string_view rest = fileName.substr(prefix.size(), fileName.size() - prefix.size() - Suffix.size());
    const std::size_t underscore = rest.find('_');
    if (underscore == 0 || underscore == std::string_view::npos) return std::nullopt;
    ResultFileName name;
    name.Version = std::string(rest.substr(0, underscore));
    rest.remove_prefix(underscore + 1);
    if (rest.starts_with("Validation_")) {
        name.Validation = true;
        rest.remove_prefix(std::string_view("Validation_").size());
    } else if (rest.starts_with("Benchmark_")) {
        rest.remove_prefix(std::string_view("Benchmark_").size());
    } else {
        return std::nullopt;
    }
    if (rest.ends_with(AbiSuffix)) {
        name.I386 = true;
        rest.remove_suffix(AbiSuffix.size());
    }
    if (rest.empty()) return std::nullopt;
    name.Target = std::string(rest);
    return name;
}

// Accepts a line such as [time] Running "Prog" benchmark version 1.2.0 and takes program, kind and
// version from it. What stands in the brackets is not examined.
std::optional<RunHeader> ParseHeaderLine1(std::string_view line) {
    constexpr std::string_view Running = "] Running \"";
    if (!line.starts_with('[')) return std::nullopt;
    const std::size_t running = line.find(Running);
    if (running == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(running + Running.size());
    const std::size_t quote = rest.find('"');
    if (quote == 0 || quote == std::string_view::npos) return std::nullopt;
    RunHeader header;
    header.Program = std::string(rest.substr(0, quote));
    rest.remove_prefix(quote + 1);
    if (rest.starts_with(" validation version ")) {
        header.Validation = true;
        rest.remove_prefix(std::string_view(" validation version ").size());
    } else if (rest.starts_with(" benchmark version ")) {
        rest.remove_prefix(std::string_view(" benchmark version ").size());
    } else {
        return std::nullopt;
    }
    // The version runs to the next space, or to the end of the line when there is none, since
    // substr accepts npos as a length. Requiring a leading digit rejects other text in that place.
    const std::size_t end = rest.find(' ');
    header.Version = std::string(rest.substr(0, end));
    if (header.Version.empty() || !IsDigit(header.Version[0])) return std::nullopt;
    return header;
}

// Takes the clock out of the description, so that the same processor measured at different clocks
// goes to the same pool. "Some CPU, 2894,56 MHz" gives "Some CPU", "2894,56" and a set comma flag.
// Without a clock in this form the whole text is the name.
ProcessorText SplitProcessorDescription(std::string_view description) {
    constexpr std::string_view Mhz = " MHz";
    // Searches from the end, so the last fitting clock counts and a " MHz" that is part of the
    // name is reached only if nothing behind it fits.
    std::size_t at = description.rfind(Mhz);
    while (at != std::string_view::npos) {
        std::size_t start = at;
        int separators = 0;
        // Walks back over digits and at most one point or comma; the increment inside the
        // condition makes a second separator stop the walk. In ", 2894 MHz" it stops at the space,
        // and the check below then finds the ", " that must precede the number.
        while (start > 0 && (IsDigit(description[start - 1]) ||
                             ((description[start - 1] == '.' || description[start - 1] == ',') && separators++ == 0))) {
            --start;
        }
        const std::string_view number = description.substr(start, at - start);
        if (!number.empty() && IsDigit(number.front()) && IsDigit(number.back()) && start >= 2 &&
            description.substr(start - 2, 2) == ", ") {
            return {std::string(description.substr(0, start - 2)), std::string(number),
                    number.find(',') != std::string_view::npos};
        }
        // At position 0 there is nothing left to search, and at - 1 would wrap to the largest
        // value and start again from the end.
        if (at == 0) break;
        at = description.rfind(Mhz, at - 1);
    }
    return {std::string(description), std::string(), false};
}

// Reads OS: "...". CPU :"<description> / <features>". and keeps the CPU part. The CPU marker is
// searched from the right, so the same text within the OS name does not mislead it.
std::optional<MachineHeader> ParseHeaderLine2(std::string_view line) {
    constexpr std::string_view Os = "OS: \"";
    constexpr std::string_view Cpu = "\". CPU :\"";
    if (!line.starts_with(Os) || !line.ends_with("\".")) return std::nullopt;
    const std::size_t cpu = line.rfind(Cpu);
    // The marker begins with the quote that closes the OS name. A position below Os.size() would
    // mean that the opening quote was taken for the closing one.
    if (cpu == std::string_view::npos || cpu < Os.size()) return std::nullopt;
    std::string_view text = line.substr(cpu + Cpu.size());
    text.remove_suffix(2);
    // The last " / " separates the features. When there is none, npos makes the first substr take
    // the whole text, and Features stays empty.
    const std::size_t slash = text.rfind(" / ");
    MachineHeader header;
    header.Processor = SplitProcessorDescription(text.substr(0, slash));
    if (slash != std::string_view::npos) header.Features = std::string(text.substr(slash + 3));
    if (header.Processor.NameAndSignature.empty()) return std::nullopt;
    return header;
}

// Gives "Name [target]". ResultCollection::Tables looks for this " [" when it matches exports, so
// the two must change together.
std::string ProcessorLabel(const std::string& nameAndSignature, const std::string& target) {
    return target.empty() ? nameAndSignature : nameAndSignature + " [" + target + "]";
}

// Compares number by number, so "1.9" comes before "1.10": the ones are equal, then 9 < 10, where
// plain text would order them the other way. Equal so far, the shorter comes first: "1.2" before
// "1.2.0".
bool VersionBefore(std::string_view a, std::string_view b) {
    while (!a.empty() || !b.empty()) {
        unsigned long x = 0, y = 0;
        const auto [aStop, aError] = std::from_chars(a.data(), a.data() + a.size(), x);
        const auto [bStop, bError] = std::from_chars(b.data(), b.data() + b.size(), y);
        const bool aNumber = aError == std::errc();
        const bool bNumber = bError == std::errc();
        // A part that is no number, is empty or overflows makes the comparison fall back to the
        // text of what remains on both sides.
        if (!aNumber || !bNumber) return a < b;
        if (x != y) return x < y;
        a.remove_prefix(static_cast<std::size_t>(aStop - a.data()));
        b.remove_prefix(static_cast<std::size_t>(bStop - b.data()));
        if (a.starts_with('.')) a.remove_prefix(1);
        if (b.starts_with('.')) b.remove_prefix(1);
        if (a.empty() != b.empty()) return a.empty();
    }
    return false;
}

namespace {

// The block reader: one line at a time, a state and the block at hand.
class BlockReader {
public:
    // Keeps references to the shown name, the diagnostics and the callback, so they must outlive
    // the reader. A file name that does not parse is no obstacle: the target stays empty and the
    // label goes without brackets.
    BlockReader(const std::string& shownName, const std::string& fileName, Diagnostics& diagnostics,
                const std::function<void(const ResultBlock&)>& onBlock)
        : Shown(shownName), Diagnostic(diagnostics), OnBlock(onBlock) {
        if (const std::optional<ResultFileName> name = ParseResultFileName(fileName)) {
            Target = name->Target;
            NameSaysI386 = name->I386;
            NamedAsResultFile = true;
        }
    }

    void Line(const TextLine& line);
    TextFileOutcome Finish(std::size_t bytes);

private:
    // AfterRunHeader waits for the machine header. Headless skips lines up to an empty line or the
    // next run header, because their processor is unknown.
    enum class State { Outside, AfterRunHeader, InBlock, Headless };

    void Skip(std::size_t line, std::string text);
    void Note(std::size_t line, std::string text) { Tell(InputIssue::Note, line, std::move(text)); }
    // Of a line whose text the tables take.
    void CheckUtf8(std::string_view text, std::size_t line) {
        if (!IsUtf8(text)) Note(line, NotUtf8Note);
    }
    void Tell(InputIssue issue, std::size_t line, std::string text);
    void CheckLineEnd(const TextLine& line);
    void StartBlock(const RunHeader& header, std::string_view text, std::size_t line);
    void EndHeadless();
    void TellHeld();
    void ReportLine(std::string_view text, std::size_t line);
    bool IsReportLine(std::string_view text) const;

    const std::string& Shown;
    Diagnostics& Diagnostic;
    const std::function<void(const ResultBlock&)>& OnBlock;
    std::string Target;
    bool NameSaysI386 = false;
    bool NamedAsResultFile = false;

    State Now = State::Outside;
    RunHeader Header;
    ResultBlock Block;
    // The range spans the lines passed over; HeadlessLines counts just those that parse as report
    // lines.
    std::size_t HeadlessFirst = 0, HeadlessLast = 0, HeadlessLines = 0;
    std::size_t LastLine = 0;
    bool SeenHeader = false;
    bool SeenReportLine = false;
    bool SeenText = false;
    bool ToldDecimalComma = false;
    // The end of the first line that has one. Later lines are compared with it, not with the line
    // before them.
    std::optional<LineEnd> FirstEnd;
    bool ToldMixedEnds = false;
    TextFileOutcome Outcome;
    // What is wrong before the first header: told only once the file turns
    // out to be a result file, else one message says it is none.
    struct HeldMessage {
        InputIssue Issue;
        std::size_t Line;
        std::string Text;
    };
    std::vector<HeldMessage> Held;
    std::size_t HeldBeyond = 0;
};

void BlockReader::Skip(std::size_t line, std::string text) { Tell(InputIssue::Skipped, line, std::move(text)); }

// Reports at once when a header or report line has been seen. Until then it holds the first 20
// messages; beyond those it counts skipped lines and drops notes, which keeps memory bounded for a
// large foreign file.
void BlockReader::Tell(InputIssue issue, std::size_t line, std::string text) {
    if (SeenHeader || SeenReportLine) {
        Diagnostic.Report(issue, Shown, line, text);
    } else if (Held.size() < BufferedMessages) {
        Held.push_back({issue, line, std::move(text)});
    } else if (issue == InputIssue::Skipped) {
        ++HeldBeyond;
    }
}

void BlockReader::CheckLineEnd(const TextLine& line) {
    // A last line without a line end says nothing about the file's style and must not count as a
    // change.
    if (line.End == LineEnd::None) return;
    if (!FirstEnd) {
        FirstEnd = line.End;
        if (line.End != LineEnd::CrLf) {
            Note(line.Number, std::string("lines end in ") + EndName(line.End) + ", not CR LF; read all the same");
        }
    } else if (line.End != *FirstEnd && !ToldMixedEnds) {
        ToldMixedEnds = true;
        Note(line.Number, std::string("line ends change from ") + EndName(*FirstEnd) + " to " + EndName(line.End) +
                              " here; read all the same");
    }
}

bool BlockReader::IsReportLine(std::string_view text) const {
    return BenchmarkResultLine::Parse(text).has_value() || ValidationResultLine::Parse(text).has_value();
}

void BlockReader::StartBlock(const RunHeader& header, std::string_view text, std::size_t line) {
    // Must be set before anything else is told, because Tell holds messages back as long as
    // neither flag is set.
    SeenHeader = true;
    if (!Held.empty() || HeldBeyond > 0) {
        TellHeld();
    }
    CheckUtf8(text, line);
    Header = header;
    // The same ResultBlock serves the whole file, so the lines of the block before must go.
    // Processor, ABI and version are overwritten when the machine header is read, before the block
    // can be delivered.
    Block.Benchmarks.clear();
    Block.Validations.clear();
    Block.FirstLine = line;
    Now = State::AfterRunHeader;
}

void BlockReader::TellHeld() {
    for (const HeldMessage& message : Held) Diagnostic.Report(message.Issue, Shown, message.Line, message.Text);
    if (HeldBeyond > 0) {
        Diagnostic.Report(InputIssue::Skipped, Shown, 0,
                          std::to_string(HeldBeyond) + " more lines before the first header that are no result lines");
    }
    Held.clear();
    HeldBeyond = 0;
}

void BlockReader::EndHeadless() {
    Skip(HeadlessFirst, LinesText(HeadlessFirst, HeadlessLast) + ": a block without its header lines (" +
                            std::to_string(HeadlessLines) + (HeadlessLines == 1 ? " report line" : " report lines") +
                            "); its processor is unknown");
    Now = State::Outside;
}

void BlockReader::ReportLine(std::string_view text, std::size_t line) {
    if (std::optional<BenchmarkResultLine> benchmark = BenchmarkResultLine::Parse(text)) {
        CheckUtf8(text, line);
        Block.Benchmarks.push_back(std::move(*benchmark));
    } else if (std::optional<ValidationResultLine> validation = ValidationResultLine::Parse(text)) {
        CheckUtf8(text, line);
        Block.Validations.push_back(std::move(*validation));
    } else {
        // The line is left out but the block goes on, so one stray line does not cost the figures
        // around it.
        Skip(line, "not a report line: " + Quoted(text));
    }
}

void BlockReader::Line(const TextLine& line) {
    LastLine = line.Number;
    CheckLineEnd(line);
    const std::string_view text = line.Text;
    if (!text.empty()) SeenText = true;
    // A line cut at the length limit is not parsed, and the state stays as it was: a block at hand
    // continues with the next line.
    if (line.Cut) {
        Skip(line.Number, "a line longer than " + std::to_string(LineReader::MaxLineLength) + " bytes");
        return;
    }
    switch (Now) {
        case State::Outside:
            if (text.empty()) return;
            if (const std::optional<RunHeader> header = ParseHeaderLine1(text)) {
                StartBlock(*header, text, line.Number);
            } else if (IsReportLine(text)) {
                SeenReportLine = true;
                HeadlessFirst = HeadlessLast = line.Number;
                HeadlessLines = 1;
                Now = State::Headless;
            } else {
                Skip(line.Number, "not a line of a result file: " + Quoted(text));
            }
            return;
        case State::Headless:
            if (text.empty()) return EndHeadless();
            if (const std::optional<RunHeader> header = ParseHeaderLine1(text)) {
                EndHeadless();
                return StartBlock(*header, text, line.Number);
            }
            HeadlessLast = line.Number;
            if (IsReportLine(text)) ++HeadlessLines;
            return;
        case State::AfterRunHeader: {
            const std::optional<MachineHeader> machine = ParseHeaderLine2(text);
            if (!machine) {
                // The run header without a machine header after it is counted into the skipped
                // range. If this line is empty the range ends here; otherwise the lines that
                // follow belong to it as well.
                HeadlessFirst = Block.FirstLine;
                HeadlessLast = line.Number;
                HeadlessLines = IsReportLine(text) ? 1 : 0;
                if (text.empty()) return EndHeadless();
                Now = State::Headless;
                return;
            }
            // Told once per file, since a file written under such a locale would repeat it for
            // every block.
            if (machine->Processor.DecimalComma && !ToldDecimalComma) {
                ToldDecimalComma = true;
                Note(line.Number, "the clock reads \"" + machine->Processor.Clock +
                                      " MHz\" in another locale's number format; the processor is the same");
            }
            CheckUtf8(text, line.Number);
            Block.Processor = ProcessorLabel(machine->Processor.NameAndSignature, Target);
            // Either sign is enough: the _i386 of the file name or a program name ending in
            // "-i386".
            Block.Abi = std::string(NameSaysI386 || Header.Program.ends_with("-i386") ? I386Abi : X86_64Abi);
            Block.Version = Header.Version;
            Now = State::InBlock;
            return;
        }
        case State::InBlock:
            if (text.empty()) {
                if (Block.Benchmarks.empty() && Block.Validations.empty()) {
                    Note(Block.FirstLine, "a block without report lines");
                }
                // The callback gets a reference to the reused block and must copy what it wants to
                // keep. A block without report lines is delivered and counted too; AddBlock
                // ignores it.
                OnBlock(Block);
                ++Outcome.BlocksUsed;
                Now = State::Outside;
                return;
            }
            if (const std::optional<RunHeader> header = ParseHeaderLine1(text)) {
                // The header of a new run inside a block means that the earlier one was not
                // finished, so it is not delivered. This comes before StartBlock, which overwrites
                // Block.FirstLine.
                Skip(Block.FirstLine, LinesText(Block.FirstLine, line.Number - 1) +
                                          ": a block that no empty line ends (cut short?): left out");
                return StartBlock(*header, text, line.Number);
            }
            ReportLine(text, line.Number);
            return;
    }
}

// Closes what the last line left open. A block still open here is left out even if its lines look
// complete, because without the empty line nothing shows that more were not to follow.
TextFileOutcome BlockReader::Finish(std::size_t bytes) {
    switch (Now) {
        case State::Outside: break;
        case State::Headless: EndHeadless(); break;
        case State::AfterRunHeader:
        case State::InBlock:
            Skip(Block.FirstLine, LinesText(Block.FirstLine, LastLine) +
                                      ": the last block is cut short (no empty line ends it; a run stopped "
                                      "during its write?): left out");
            break;
    }
    if (bytes == 0) {
        Diagnostic.Report(InputIssue::Skipped, Shown, 0, "an empty file");
    } else if (!SeenHeader && !SeenReportLine) {
        // The held messages are deliberately not told in this case; this single message replaces
        // them.
        Diagnostic.Report(InputIssue::Skipped, Shown, 1,
                          SeenText ? "not a result file (no header line of a run)" : "holds nothing but empty lines");
    } else {
        TellHeld();
    }
    if (SeenHeader && !NamedAsResultFile) {
        Note(0,
             "not named as a result file (Quillomer_<version>_Benchmark_<processor>.txt): its processor target is "
             "unknown");
    }
    // Set by a run header alone: a file with nothing but headless report lines gets its messages
    // but does not count as a result file.
    Outcome.ResultFile = SeenHeader;
    return Outcome;
}

}  // namespace

TextFileOutcome ReadResultText(LineReader& reader, const std::string& shownName, const std::string& fileName,
                               Diagnostics& diagnostics, const std::function<void(const ResultBlock&)>& onBlock) {
    BlockReader blocks(shownName, fileName, diagnostics, onBlock);
    TextLine line;
    while (reader.Next(line)) blocks.Line(line);
    if (reader.Error() != 0) {
        // Reported directly and not through the reader, which might hold it back or drop it when
        // no header was seen yet. Finish still runs afterwards: blocks already delivered stay in
        // use, and one that the error interrupted is left out as cut short.
        diagnostics.Report(InputIssue::Skipped, shownName, line.Number + 1,
                           std::string("cannot read on: ") + std::strerror(reader.Error()));
    }
    return blocks.Finish(reader.BytesRead());
}

}  // namespace ostravine
