// Writing and reading the report's lines.
#include "kernels/ResultLineText.h"

#include <charconv>
#include <vector>

namespace ostravine {

namespace {

constexpr std::string_view HexDigits = "0123456789ABCDEF";

// A text with n tabs gives n + 1 fields, empty ones kept: "a", tab, tab, "b" gives "a", "" and
// "b", and an empty text gives one empty field. The fields are views into the text.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find(ReportFieldSeparator, start);
        fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

std::string HeadText(const std::string& name, std::string_view word, char addressDigit) {
    std::string line;
    line.reserve(name.size() + word.size() + 24);
    line.append(name).append(1, ReportFieldSeparator).append(word).append(1, ReportFieldSeparator);
    line.append(1, addressDigit);
    return line;
}

// Name is a copy and Word views the constant word list, so both outlive the parsed text. Fields
// views that text and is valid only as long as it is.
struct Head {
    std::string Name;
    std::string_view Word;
    char AddressDigit;
    std::vector<std::string_view> Fields;  // all of them, the three above included
};

// The text's fields, if there are as many as a line of the kind has and the
// three leading ones are ours.
std::optional<Head> ParseHead(std::string_view text, std::size_t fieldCount) {
    std::vector<std::string_view> fields = SplitFields(text);
    if (fields.size() != fieldCount) return std::nullopt;
    const std::string_view name = fields[0];
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    const std::optional<std::size_t> precision = PrecisionIndexOfWord(fields[1]);
    if (!precision) return std::nullopt;
    // Only upper-case digits pass, as AddressDigit writes them; "a" is refused.
    if (fields[2].size() != 1 || HexDigits.find(fields[2][0]) == std::string_view::npos) return std::nullopt;
    const char digit = fields[2][0];
    return Head{std::string(name), PrecisionWords[*precision], digit, std::move(fields)};
}

// Plain decimal as std::to_string writes a value that is not negative.
template <class Integer>
std::optional<Integer> ParseCount(std::string_view text) {
    // Stricter than from_chars, which would take "-5" and "007". Refusing a sign or leading zero
    // leaves one spelling per value, so a parsed count prints back as the same text.
    if (text.empty() || text[0] < '0' || text[0] > '9' || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    Integer value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflowing number sets the error; trailing characters, as in "12x", leave stop short of
    // the end.
    if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string ValidationResultLine::Text() const {
    std::string line = HeadText(Name, Word, AddressDigit);
    line.append(1, ReportFieldSeparator).append(Passed ? PassedOutcome : FailedOutcome);
    return line;
}

std::optional<ValidationResultLine> ValidationResultLine::Parse(std::string_view text) {
    std::optional<Head> head = ParseHead(text, 4);
    if (!head) return std::nullopt;
    const std::vector<std::string_view>& fields = head->Fields;
    if (fields[3] != PassedOutcome && fields[3] != FailedOutcome) return std::nullopt;
    // Moving the name out leaves head->Fields untouched, so fields[3] can still be read
    // afterwards.
    return ValidationResultLine{std::move(head->Name), head->Word, head->AddressDigit, fields[3] == PassedOutcome};
}

std::string BenchmarkResultLine::Text() const {
    std::string line = HeadText(Name, Word, AddressDigit);
    const auto field = [&line](std::string_view text) { line.append(1, ReportFieldSeparator).append(text); };
    if (Times) {
        field(std::to_string(Times->Plain));
        field(std::to_string(Times->Aligned));
        field(std::to_string(Times->Sum()));
    } else {
        // A failed run fills the same three places as a timed one, keeping the line at the six
        // fields that Parse demands.
        const std::string failed = std::to_string(FailedTime);
        field(FailedOutcome);
        field(failed);
        field(failed);
    }
    return line;
}

std::optional<BenchmarkResultLine> BenchmarkResultLine::Parse(std::string_view text) {
    std::optional<Head> head = ParseHead(text, 6);
    if (!head) return std::nullopt;
    const std::vector<std::string_view>& fields = head->Fields;
    BenchmarkResultLine line{std::move(head->Name), head->Word, head->AddressDigit, std::nullopt};
    if (fields[3] == FailedOutcome) {
        const std::optional<std::int32_t> second = ParseCount<std::int32_t>(fields[4]);
        const std::optional<std::int32_t> third = ParseCount<std::int32_t>(fields[5]);
        // An empty optional differs from every value, so a field that is no count is refused here
        // too.
        if (second != FailedTime || third != FailedTime) return std::nullopt;
        return line;
    }
    const std::optional<std::int32_t> plain = ParseCount<std::int32_t>(fields[3]);
    const std::optional<std::int32_t> aligned = ParseCount<std::int32_t>(fields[4]);
    // Read as 64 bits because two 32-bit times can add up to more than 32 bits hold: 2000000000 +
    // 2000000000 = 4000000000.
    const std::optional<std::int64_t> sum = ParseCount<std::int64_t>(fields[5]);
    if (!plain || !aligned || !sum) return std::nullopt;
    line.Times = BenchmarkTimes{*plain, *aligned};
    // The sum is not stored, only checked: times 12 and 15 with a sum of 28 make the whole line
    // invalid.
    if (*sum != line.Times->Sum()) return std::nullopt;
    return line;
}

// Positions count from 1, which leaves 0 to mean that the character is absent.
int CharPos(char c, std::string_view text) {
    const auto position = text.find(c);
    return position == std::string_view::npos ? 0 : static_cast<int>(position) + 1;
}

int NthCharPos(std::string_view text, char c, int n) {
    int seen = 0;
    const int length = static_cast<int>(text.size());
    for (int position = 1; position <= length; ++position) {
        if (text[static_cast<std::size_t>(position - 1)] != c) continue;
        // A match on the last character ends the search with -1, even if it is the n-th: in "a,b,"
        // the first comma is at 2, but asking for the second gives -1.
        if (position == length) return -1;
        if (++seen == n) return position;
    }
    return -1;
}

// A line without a separator has no name field and gives an empty text, whereas LastField returns
// such a line whole.
std::string NameField(std::string_view line) {
    const int first = CharPos(ReportFieldSeparator, line);
    return first == 0 ? std::string() : std::string(line.substr(0, static_cast<std::size_t>(first - 1)));
}

std::string PrecisionField(std::string_view line) {
    const int first = NthCharPos(line, ReportFieldSeparator, 1);
    const int second = NthCharPos(line, ReportFieldSeparator, 2);
    if (first < 0 || second < 0) return std::string();
    // The 1-based position of the first tab is also the 0-based index just after it. For
    // "RegtSubQMVPas1", tab, "Double", tab, "A" the tabs are at 15 and 22, so 6 characters are
    // taken from index 15: "Double".
    return std::string(line.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(second - first - 1)));
}

// For a benchmark line this is the sum, or the failed time; for a validation line it is the
// outcome.
std::string LastField(std::string_view line) {
    const auto last = line.rfind(ReportFieldSeparator);
    return std::string(last == std::string_view::npos ? line : line.substr(last + 1));
}

}  // namespace ostravine
