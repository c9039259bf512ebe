// Reading the timing exports.
#include "results/TimingExports.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <tuple>

#include "kernels/Precision.h"
#include "results/ResultText.h"
#include "results/Utf8Text.h"

namespace ostravine {

// Scans the members in document order, so of two members with the same name the first stands: for
// {"a":1,"a":2} Member("a") points at 1. The pointer leads into this value and holds only as long
// as the value lives unchanged.
const JsonValue* JsonValue::Member(std::string_view key) const {
    const Object* members = Members();
    if (members == nullptr) return nullptr;
    for (const auto& [name, value] : *members) {
        if (name == key) return &value;
    }
    return nullptr;
}

namespace {

// Bounds the recursion of Value, and with it the stack a document can use. The outermost value has
// depth 0, so one at depth 64 is still read and one at depth 65 is refused.
constexpr int MaxDepth = 64;

// A recursive descent over Text with one cursor, At. Each reading method starts at At, moves it
// past what it took and returns true, or records the reason in Error and returns false, which
// callers hand straight up. At, Line and Error are not reset, so one parser serves one document.
// Text is a view: the characters must outlive the parser.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : Text(text) {}

    std::variant<JsonValue, JsonError> Document() {
        JsonValue value;
        if (!Value(value, 0)) return Error;
        Blanks();
        if (At < Text.size()) return Fail("more after the document's end");
        return value;
    }

private:
    // The first failure wins, with the line reached at that moment. An empty Text marks that
    // nothing has failed yet, so every reason passed in must be non-empty.
    JsonError Fail(std::string text) {
        if (Error.Text.empty()) Error = {Line, std::move(text)};
        return Error;
    }
    bool Failed(std::string text) {
        Fail(std::move(text));
        return false;
    }
    // The one place that counts lines. That is enough because a raw newline can pass nowhere else:
    // inside a string it is refused as a control character.
    void Blanks() {
        while (At < Text.size()) {
            const char c = Text[At];
            if (c == '\n') {
                ++Line;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                return;
            }
            ++At;
        }
    }
    // Near the end of the text substr yields a shorter piece, so a cut word such as "tru" compares
    // unequal. What follows the word is left to the caller: in "truex" the x fails where a comma,
    // a closing bracket or the end is expected.
    bool Literal(std::string_view word) {
        if (Text.substr(At, word.size()) != word) return Failed("not a JSON value");
        At += word.size();
        return true;
    }
    // Expects a code up to 0x10FFFF that is no surrogate, which StringValue sees to. For example
    // 0x20AC takes the three-byte branch and gives E2 82 AC.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // The length test comes first because from_chars is given a fixed range of four characters. It
    // may stop early, as after "12" in "12g4", so the stop position is checked as well as the
    // error code.
    bool Hex4(unsigned& code) {
        if (At + 4 > Text.size()) return Failed("a cut \\u escape");
        code = 0;
        const auto [stop, error] = std::from_chars(Text.data() + At, Text.data() + At + 4, code, 16);
        if (error != std::errc() || stop != Text.data() + At + 4) return Failed("a bad \\u escape");
        At += 4;
        return true;
    }
    // Entered with At on the opening quote and left with At behind the closing one. Bytes from
    // 0x80 up are copied as they stand, without a check that they form UTF-8; ReadTimingExport
    // looks at that afterwards.
    bool StringValue(std::string& out) {
        ++At;  // the opening quote
        for (;;) {
            if (At >= Text.size()) return Failed("a string without its closing quote");
            const char c = Text[At++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // every non-ASCII string would be refused.
            if (static_cast<unsigned char>(c) < 0x20) return Failed("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (At >= Text.size()) return Failed("a string without its closing quote");
            const char e = Text[At++];
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned code = 0;
                    if (!Hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && Text.substr(At, 2) == "\\u") {
                        At += 2;
                        unsigned low = 0;
                        if (!Hex4(low)) return false;
                        if (low >= 0xDC00 && low < 0xE000) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            AppendUtf8(out, 0xFFFD);
                            code = low;
                        }
                    }
                    // A surrogate without its other half is no character.
                    if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
                    AppendUtf8(out, code);
                    break;
                }
                default: return Failed("a bad escape in a string");
            }
        }
    }
    // Gathers every character that can occur in a number, then requires from_chars to use them
    // all: "1-2" is gathered whole, conversion stops after the 1, and the number is refused. A
    // value outside the range of double, such as 1e999, is refused too. from_chars ignores the
    // locale, so the decimal point is always a dot. strchr also finds the terminating zero of its
    // list, hence the separate test for '\0'.
    bool NumberValue(double& out) {
        const std::size_t start = At;
        if (At < Text.size() && Text[At] == '-') ++At;
        while (At < Text.size() && std::strchr("0123456789.eE+-", Text[At]) != nullptr && Text[At] != '\0') ++At;
        const auto [stop, error] = std::from_chars(Text.data() + start, Text.data() + At, out);
        if (error != std::errc() || stop != Text.data() + At) return Failed("a bad number");
        return true;
    }
    // Reads one value of whatever kind its first character announces and recurses for members and
    // elements with depth + 1. After false the content of value means nothing, since the whole
    // document is then given up.
    bool Value(JsonValue& value, int depth) {
        if (depth > MaxDepth) return Failed("nested deeper than " + std::to_string(MaxDepth));
        Blanks();
        if (At >= Text.size()) return Failed("the document ends early");
        const char c = Text[At];
        if (c == '{') {
            ++At;
            JsonValue::Object members;
            Blanks();
            // The empty object is settled before the loop, so inside the loop a name must follow
            // each comma and {"a":1,} is refused.
            if (At < Text.size() && Text[At] == '}') {
                ++At;
                value.Value = std::move(members);
                return true;
            }
            for (;;) {
                Blanks();
                if (At >= Text.size() || Text[At] != '"') return Failed("an object member without its name");
                std::string key;
                if (!StringValue(key)) return false;
                Blanks();
                if (At >= Text.size() || Text[At] != ':') return Failed("a member without ':'");
                ++At;
                JsonValue member;
                if (!Value(member, depth + 1)) return false;
                // Repeated names are all kept, in document order; which one counts is decided by
                // Member.
                members.emplace_back(std::move(key), std::move(member));
                Blanks();
                if (At < Text.size() && Text[At] == ',') {
                    ++At;
                    continue;
                }
                if (At < Text.size() && Text[At] == '}') {
                    ++At;
                    value.Value = std::move(members);
                    return true;
                }
                return Failed("an object without its closing brace");
            }
        }
        if (c == '[') {
            ++At;
            JsonValue::Array elements;
            Blanks();
            if (At < Text.size() && Text[At] == ']') {
                ++At;
                value.Value = std::move(elements);
                return true;
            }
            // A comma must be followed by another element: in [1,] the recursive call meets the
            // bracket and fails.
            for (;;) {
                JsonValue element;
                if (!Value(element, depth + 1)) return false;
                elements.push_back(std::move(element));
                Blanks();
                if (At < Text.size() && Text[At] == ',') {
                    ++At;
                    continue;
                }
                if (At < Text.size() && Text[At] == ']') {
                    ++At;
                    value.Value = std::move(elements);
                    return true;
                }
                return Failed("an array without its closing bracket");
            }
        }
        if (c == '"') {
            std::string text;
            if (!StringValue(text)) return false;
            value.Value = std::move(text);
            return true;
        }
        if (c == 't') {
            value.Value = true;
            return Literal("true");
        }
        if (c == 'f') {
            value.Value = false;
            return Literal("false");
        }
        if (c == 'n') {
            value.Value = nullptr;
            return Literal("null");
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            double number = 0;
            if (!NumberValue(number)) return false;
            value.Value = number;
            return true;
        }
        return Failed("not a JSON value");
    }

    std::string_view Text;
    std::size_t At = 0;
    std::size_t Line = 1;
    JsonError Error;
};

// Changes ASCII letters only and does not depend on the locale; other bytes stay as they are.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

enum class Measure { Throughput, Latency };

// Takes a copy because sorting must not reorder the caller's figures. The values must not be
// empty, or the even branch would index before the beginning. {3, 1, 2, 10} gives (2 + 3) / 2 =
// 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The figures of one measure of one variant of one candidate.
struct Series {
    std::vector<double> Medians;  // from median aggregates
    std::vector<double> Repetitions;
    // A median the export computed itself goes before one worked out here from the repetitions; if
    // there are several, the first one read stands. At least one of the two lists must hold a
    // figure.
    double Value() const { return Medians.empty() ? Median(Repetitions) : Medians.front(); }
};

// Throughput and latency of a candidate are collected under separate keys, so that each can settle
// on its own unit and its own lowest variant.
struct FigureKey {
    std::size_t Precision;
    std::string Candidate;
    Measure Kind;
    bool operator<(const FigureKey& other) const {
        return std::tie(Precision, Candidate, Kind) < std::tie(other.Precision, other.Candidate, other.Kind);
    }
};

// Figures of different units are kept apart so that cycles are never compared with times.
struct Sources {
    // By unit ("cycles" first), then variant.
    std::map<std::string, std::map<std::string, Series>> ByUnit;
};

}  // namespace

// The values hold their own copies of the strings, so the result may outlive text.
std::variant<JsonValue, JsonError> ParseJson(std::string_view text) { return JsonParser(text).Document(); }

// Works in three steps: it checks the context, sorts the usable benchmark entries into sources by
// precision, candidate, measure, unit and variant, and then reduces each key to its lowest figure.
// Entries that do not fit are passed over one by one; the whole document is refused only when the
// context does not fit or no entry has a fitting name.
std::variant<TimingExportFigures, std::string> FiguresOfExport(const JsonValue& document) {
    const JsonValue* context = document.Member("context");
    const JsonValue* benchmarks = document.Member("benchmarks");
    if (context == nullptr || benchmarks == nullptr || benchmarks->Elements() == nullptr) {
        return std::string("a JSON file, but no timing export (no \"context\" and \"benchmarks\")");
    }
    const JsonValue* description = context->Member("processor_description");
    if (description == nullptr || description->String() == nullptr || description->String()->empty()) {
        return std::string("a benchmark export, but not the workbench's (its context names no processor_description)");
    }
    TimingExportFigures figures;
    figures.NameAndSignature = SplitProcessorDescription(*description->String()).NameAndSignature;
    const JsonValue* executable = context->Member("executable");
    // An executable that is absent or not a string counts as x86-64, just like one without the
    // suffix.
    figures.Abi =
        std::string(executable != nullptr && executable->String() != nullptr && executable->String()->ends_with("-i386")
                        ? I386Abi
                        : X86_64Abi);
    // The order of the keys is their rank: "version" is used only when "program_version" is
    // missing, no string or empty.
    for (const char* key : {"program_version", "version"}) {
        const JsonValue* version = context->Member(key);
        if (version != nullptr && version->String() != nullptr && figures.Version.empty()) {
            figures.Version = *version->String();
        }
    }

    std::map<FigureKey, Sources> sources;
    bool anyOurs = false;
    for (const JsonValue& entry : *benchmarks->Elements()) {
        const JsonValue* nameValue = entry.Member("name");
        if (nameValue == nullptr || nameValue->String() == nullptr) continue;
        std::string_view name = *nameValue->String();
        const std::size_t slash = name.find('/');
        if (slash == std::string_view::npos) continue;
        const std::optional<std::size_t> precision = PrecisionIndexOfWord(name.substr(0, slash));
        if (!precision) continue;
        std::string_view rest = name.substr(slash + 1);
        const std::size_t nextSlash = rest.find('/');
        // Without a second slash substr takes all the rest, so the whole of it is the candidate
        // and the variant stays empty. With more slashes the variant keeps them: in "P/C/a/b" the
        // candidate is "C" and the variant "a/b".
        const std::string candidate(rest.substr(0, nextSlash));
        std::string variant(nextSlash == std::string_view::npos ? std::string_view() : rest.substr(nextSlash + 1));
        if (candidate.empty()) continue;
        // Set before the two special names are passed over, so an export holding nothing but those
        // is accepted with no figures instead of being refused as foreign.
        anyOurs = true;
        // The loop's own cost and the floor body are timed beside the candidates but are none.
        if (candidate == "EmptyCandidate" || candidate == "Floor") continue;

        const JsonValue* runType = entry.Member("run_type");
        const JsonValue* aggregate = entry.Member("aggregate_name");
        const bool isAggregate =
            runType != nullptr && runType->String() != nullptr && *runType->String() == "aggregate";
        std::string aggregateName =
            aggregate != nullptr && aggregate->String() != nullptr ? *aggregate->String() : std::string();
        // An aggregate's name carries its kind as a suffix. It has to go so that the median lands
        // in the same Series as the repetitions it sums up: "x_median" loses 6 + 1 characters and
        // becomes "x".
        if (isAggregate && !aggregateName.empty() && variant.ends_with("_" + aggregateName)) {
            variant.resize(variant.size() - aggregateName.size() - 1);
        }
        // Other aggregates, such as a mean or a deviation, are no figures to compare. From here on
        // an aggregate is a median, which add relies on when it picks the list.
        if (isAggregate && aggregateName != "median") continue;

        const auto add = [&](Measure kind, const std::string& unit, double value) {
            Series& series = sources[{*precision, candidate, kind}].ByUnit[unit][variant];
            (isAggregate ? series.Medians : series.Repetitions).push_back(value);
        };
        const JsonValue* timeUnit = entry.Member("time_unit");
        const std::string unit = timeUnit != nullptr && timeUnit->String() != nullptr ? *timeUnit->String() : "ns";

        // Number fields named as a measure.
        bool named = false;
        // A field counts by the beginning of its name, in any case, and only when it holds a
        // number. "Throughput_Cycles" goes under "cycles", while a plain "latency" is taken to be
        // in the entry's time unit.
        if (const JsonValue::Object* members = entry.Members()) {
            for (const auto& [key, value] : *members) {
                const std::string lower = Lower(key);
                const bool throughput = lower.starts_with("throughput");
                const bool latency = lower.starts_with("latency");
                if ((!throughput && !latency) || value.Number() == nullptr) continue;
                named = true;
                add(throughput ? Measure::Throughput : Measure::Latency,
                    lower.find("cycle") != std::string::npos ? "cycles" : unit, *value.Number());
            }
        }
        // Named fields replace the general ones; otherwise the entry's real_time would be added as
        // one more figure beside them.
        if (named) continue;
        // Otherwise the benchmark's own figure, as the measure its name says.
        const std::string lowerVariant = Lower(variant);
        const Measure kind = lowerVariant.find("latency") != std::string::npos ? Measure::Latency : Measure::Throughput;
        // An entry with neither number adds nothing, and its candidate may then be missing from
        // the result.
        if (const JsonValue* cycles = entry.Member("cycles_per_call"); cycles != nullptr && cycles->Number()) {
            add(kind, "cycles", *cycles->Number());
        } else if (const JsonValue* real = entry.Member("real_time"); real != nullptr && real->Number()) {
            add(kind, unit, *real->Number());
        }
    }
    if (!anyOurs) {
        return std::string("a benchmark export, but no benchmark named Precision/Candidate/variant in it");
    }

    // Joins the two measures of a candidate again. The map's order, by precision and then by
    // candidate name, is also the order of the figures handed out.
    std::map<std::pair<std::size_t, std::string>, ExportFigure> byCandidate;
    for (const auto& [key, source] : sources) {
        // The unit is chosen for each measure by itself, so a candidate can have its throughput in
        // cycles and its latency in ns. Without cycles the first unit by name is taken.
        const auto unit =
            source.ByUnit.find("cycles") != source.ByUnit.end() ? source.ByUnit.find("cycles") : source.ByUnit.begin();
        if (unit == source.ByUnit.end()) continue;
        std::optional<double> lowest;
        // Each variant counts with its one settled value, not with its fastest repetition:
        // variants at 12.5 and 11 give 11.
        for (const auto& [variant, series] : unit->second) {
            if (series.Medians.empty() && series.Repetitions.empty()) continue;
            const double value = series.Value();
            if (!lowest || value < *lowest) lowest = value;
        }
        if (!lowest) continue;
        ExportFigure& figure = byCandidate[{key.Precision, key.Candidate}];
        figure.Precision = key.Precision;
        figure.Candidate = key.Candidate;
        if (key.Kind == Measure::Throughput) {
            figure.Throughput = lowest;
            figure.ThroughputUnit = unit->first;
        } else {
            figure.Latency = lowest;
            figure.LatencyUnit = unit->first;
        }
    }
    for (auto& [key, figure] : byCandidate) figures.Figures.push_back(std::move(figure));
    return figures;
}

// Reads on from where the descriptor stands and leaves it open for the caller. Each failure is
// reported once and ends the reading; bytes that are not UTF-8 only earn a note, and the figures
// are still returned.
std::optional<TimingExportFigures> ReadTimingExport(int descriptor, const std::string& shownName,
                                                    Diagnostics& diagnostics) {
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // A signal arrived before any data was read; nothing is lost and the read is simply
        // repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            diagnostics.Report(InputIssue::Skipped, shownName, 0, std::string("cannot read: ") + std::strerror(errno));
            return std::nullopt;
        }
        if (count == 0) break;
        // Tested before appending, so text never grows past the limit. A file of exactly
        // MaxExportSize bytes is still read.
        if (text.size() + static_cast<std::size_t>(count) > MaxExportSize) {
            diagnostics.Report(InputIssue::Skipped, shownName, 0,
                               "larger than " + std::to_string(MaxExportSize >> 20) + " MiB: no timing export");
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    std::variant<JsonValue, JsonError> document = ParseJson(text);
    if (const JsonError* error = std::get_if<JsonError>(&document)) {
        diagnostics.Report(InputIssue::Skipped, shownName, error->Line, "not valid JSON: " + error->Text);
        return std::nullopt;
    }
    std::variant<TimingExportFigures, std::string> figures = FiguresOfExport(std::get<JsonValue>(document));
    if (const std::string* why = std::get_if<std::string>(&figures)) {
        // The reason concerns the document as a whole, so it is reported at its first line.
        diagnostics.Report(InputIssue::Skipped, shownName, 1, *why);
        return std::nullopt;
    }
    // The whole text is checked first, so lines are searched only when there is something to name.
    // Splitting at newlines hides nothing, because a newline byte is never part of a longer UTF-8
    // sequence.
    if (!IsUtf8(text)) {
        std::size_t number = 1;
        for (std::size_t start = 0; start < text.size(); ++number) {
            // A last line without a newline makes find return npos, which min turns into the end
            // of the text; start then moves past the end and the loop stops.
            const std::size_t end = std::min(text.find('\n', start), text.size());
            if (!IsUtf8(std::string_view(text).substr(start, end - start))) {
                diagnostics.Report(InputIssue::Note, shownName, number, NotUtf8Note);
            }
            start = end + 1;
        }
    }
    return std::get<TimingExportFigures>(std::move(figures));
}

}  // namespace ostravine
