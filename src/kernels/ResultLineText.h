// The report's validation and benchmark lines: how they are written, how
// they are read back, and how their fields are found in any line of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernels/Precision.h"

namespace ostravine {

inline constexpr char ReportFieldSeparator = '\t';
inline constexpr std::string_view PassedOutcome = "Passed";
inline constexpr std::string_view FailedOutcome = "Failed";
// The two time fields of a benchmark that failed.
inline constexpr std::int32_t FailedTime = 9999;

// "name<TAB>word<TAB>digit<TAB>Passed|Failed"
struct ValidationResultLine {
    std::string Name;       // the candidate's item text
    std::string_view Word;  // its precision's word
    char AddressDigit = '0';
    bool Passed = false;

    template <class P>
    static ValidationResultLine Of(std::string name, char addressDigit, bool passed) {
        return {std::move(name), P::Word, addressDigit, passed};
    }
    std::string Text() const;
    // The line, if the text is one of ours and nothing else; see below.
    static std::optional<ValidationResultLine> Parse(std::string_view text);
    bool operator==(const ValidationResultLine&) const = default;
};

struct BenchmarkTimes {
    std::int32_t Plain = 0;
    std::int32_t Aligned = 0;
    std::int64_t Sum() const { return std::int64_t{Plain} + Aligned; }
    bool operator==(const BenchmarkTimes&) const = default;
};

// "name<TAB>word<TAB>digit<TAB>plain<TAB>aligned<TAB>plain+aligned", or for
// a benchmark that failed "name<TAB>word<TAB>digit<TAB>Failed<TAB>9999<TAB>9999".
struct BenchmarkResultLine {
    std::string Name;
    std::string_view Word;
    char AddressDigit = '0';
    std::optional<BenchmarkTimes> Times;  // nothing: the benchmark failed

    template <class P>
    static BenchmarkResultLine Of(std::string name, char addressDigit, std::optional<BenchmarkTimes> times) {
        return {std::move(name), P::Word, addressDigit, times};
    }
    std::string Text() const;
    static std::optional<BenchmarkResultLine> Parse(std::string_view text);
    bool operator==(const BenchmarkResultLine&) const = default;
};

// Parse accepts exactly what Text() writes: a non-empty name,
// one of the precision words, one upper-case hexadecimal digit, and then
// "Passed" or "Failed" (validation) or two times and their sum in plain
// decimal, or "Failed", "9999", "9999" (benchmark); no other field, no sign,
// no leading zero, no blank, no line end. The parsed Word views the
// precision's own word, never the text, so it outlives the text.

// ---- Fields as the results table finds them in any line ----
// The table works on whatever the report holds, its own lines or not, so
// these never fail.

// 1-based position of the first c in text; 0 when there is none.
int CharPos(char c, std::string_view text);
// 1-based position of the nth c in text unless that occurrence, or any c met
// before it, is the last character; -1 otherwise.
int NthCharPos(std::string_view text, char c, int n);

std::string NameField(std::string_view line);       // before the first tab; empty without a tab
std::string PrecisionField(std::string_view line);  // between the first and the second tab
std::string LastField(std::string_view line);       // after the last tab; the whole line without a tab

}  // namespace ostravine
