// The timing exports (JSON): which processor, and each candidate's throughput and latency.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "results/Diagnostics.h"

namespace ostravine {

// A JSON value, as much of it as reading an export needs.
struct JsonValue {
    using Object = std::vector<std::pair<std::string, JsonValue>>;
    using Array = std::vector<JsonValue>;
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> Value;

    const JsonValue* Member(std::string_view key) const;  // nothing when not an object or no such key
    const std::string* String() const { return std::get_if<std::string>(&Value); }
    const double* Number() const { return std::get_if<double>(&Value); }
    const Object* Members() const { return std::get_if<Object>(&Value); }
    const Array* Elements() const { return std::get_if<Array>(&Value); }
};

struct JsonError {
    std::size_t Line = 0;
    std::string Text;
};
// The document, or where and why it is no JSON.
std::variant<JsonValue, JsonError> ParseJson(std::string_view text);

struct ExportFigure {
    std::size_t Precision = 0;  // into PrecisionWords
    std::string Candidate;
    std::optional<double> Throughput;
    std::string ThroughputUnit;  // "cycles" or the export's time unit
    std::optional<double> Latency;
    std::string LatencyUnit;
};

struct TimingExportFigures {
    std::string NameAndSignature;  // of the processor description in its context
    std::string Abi;
    std::string Version;  // empty: the export does not say
    std::vector<ExportFigure> Figures;
};

// The export's figures, or why the document is none of ours. Read by field
// names, so that fields added later or unknown change nothing: a
// throughput or latency is a number field so named, or a benchmark so named
// (its cycles_per_call, else its real_time); without either, a benchmark's
// median (else the median of its repetitions) counts as its throughput.
// Of several variants of a candidate the lowest figure stands; figures in
// cycles go before times.
std::variant<TimingExportFigures, std::string> FiguresOfExport(const JsonValue& document);

inline constexpr std::size_t MaxExportSize = 64 << 20;

// Reads the open file (the caller's) from its start; messages name it as
// shownName. Nothing when it was left out, which diagnostics then says.
std::optional<TimingExportFigures> ReadTimingExport(int descriptor, const std::string& shownName,
                                                    Diagnostics& diagnostics);

}  // namespace ostravine
