/*
 * Turns a timing log and the figures worked out from it into text for other programs: JSON with
 * one entry per short run plus aggregates over them, and CSV with one row per figure. The JSON
 * path walks the log's series, converts the nanoseconds of each run to cycles by the clock of its
 * round, gathers the values in an ExportedSeries and has a local function write them out. The CSV
 * path takes finished figures from the report alone. Small helpers format dates and numbers and
 * parse load averages; the functions return their result and keep no state between calls.
 */
#include "benchmark/TimingExport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "benchmark/BenchmarkData.h"

namespace ostravine {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: 0 stands for them. A whole number is written
// without a point, as a reader of an earlier export saw it.
Json JsonNumber(double value) {
    if (!std::isfinite(value)) return 0;
    // 3.0 becomes 3 and 2.5 stays as it is. The bound of 2^53 keeps the cast exact and in range:
    // 1e300 is whole too, but does not fit 64 bits.
    if (std::trunc(value) == value && std::fabs(value) < 0x1p53) return static_cast<std::int64_t>(value);
    return value;
}

// A field is quoted only when a comma, a quote or a line break would otherwise split it or end its
// row.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    // A quote inside the field is doubled, so a"b comes out as "a""b".
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The stem of the exported names: precision, candidate and variant joined by slashes.
// TimingsAsJson appends the kind of figure to it, such as /latency. The empty candidate and the
// floor get fixed words in place of their names in the log.
std::string BenchmarkName(const TimingSeries& series) {
    const std::string name = series.Name == LoopCostName ? std::string("EmptyCandidate")
                             : series.Name == FloorName  ? std::string("Floor")
                                                         : series.Name;
    return series.Precision + "/" + name + "/" + VariantWord(series.Variant);
}

}  // namespace

// The offset is the difference of the two broken-down times, so both must describe the same
// instant. Local 01:30 on 1 March against UTC 23:30 on 28 February gives 120 minutes, written
// +02:00; counting whole days first makes the change of month harmless.
std::string IsoDateWithOffset(const std::tm& local, const std::tm& utc) {
    // Days since 1970 of a civil date (the proleptic Gregorian calendar).
    const auto days = [](const std::tm& t) {
        // The year is taken to begin in March, which puts the leap day at its end; January and
        // February count to the year before.
        const long long year = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
        // Division rounds towards zero, so a negative year is shifted by 399 first to round down:
        // year -1 falls in era -1, not 0.
        const long long era = (year >= 0 ? year : year - 399) / 400;
        const long long ofEra = year - era * 400;
        const long long month = t.tm_mon + 1;
        // Day within the year that begins in March, from 0: 1 March gives 0, and 1 January gives
        // (153 * 10 + 2) / 5 = 306.
        const long long ofYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
        // 400 years have 146097 days. For 1 January 1970 the year is 1969, era 4, year 369 of it
        // and day 306: 584388 + 134685 + 92 - 3 + 306 - 719468 = 0.
        return era * 146097 + ofEra * 365 + ofEra / 4 - ofEra / 100 + ofYear - 719468;
    };
    const auto seconds = [&days](const std::tm& t) {
        return days(t) * 86400 + t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
    };
    // Whole minutes, signed. The sign is printed apart from the magnitude, so -30 comes out as
    // -00:30 although its hour part is zero.
    const long long offset = (seconds(local) - seconds(utc)) / 60;
    // No zone is more than a day off UTC; a broken-down time that says so is clamped.
    const int magnitude = static_cast<int>(std::min(offset < 0 ? -offset : offset, 24LL * 60));
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

// Takes the first three numbers of a text such as "0.52 0.58 0.59 1/823 4711" and ignores what
// follows. It is all or nothing: a missing, malformed or negative number gives an empty list, and
// TimingsAsJson then leaves the field out.
std::vector<double> ParseLoadAverage(const std::string& text) {
    std::vector<double> averages;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        while (at < end && *at == ' ') ++at;
        double value = 0;
        // from_chars skips no leading blanks, hence the loop before it, and reads a point as the
        // decimal mark whatever the locale.
        const auto [next, error] = std::from_chars(at, end, value);
        // A number has to end at a space, a line end or the end of the text, so "0.5x" is refused
        // rather than read as 0.5.
        if (error != std::errc() || (next < end && *next != ' ' && *next != '\n') || value < 0) return {};
        averages.push_back(value);
        at = next;
    }
    return averages;
}

// The shortest text that reads back as the same double. It ignores the locale, so no decimal comma
// can split a CSV row.
std::string MachineNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

// The cycle length measured in the round the run belongs to, so that a clock that changes between
// rounds does not distort its cycles. A negative or too large index, or a round without a positive
// clock, gives the fallback, which may itself be zero: callers check before they divide.
double RoundClock(const TimingLog& log, const RunSample& sample, double fallback) {
    if (sample.Round >= 0 && static_cast<std::size_t>(sample.Round) < log.Rounds.size() &&
        log.Rounds[static_cast<std::size_t>(sample.Round)].NsPerCycle > 0) {
        return log.Rounds[static_cast<std::size_t>(sample.Round)].NsPerCycle;
    }
    return fallback;
}

// One figure of a series: a value per repetition, real and processor time.
struct ExportedSeries {
    std::string Name;
    // Real and Cpu must have equal length: the writer counts repetitions by Real and reads Cpu at
    // the same index.
    std::vector<double> Real;
    std::vector<double> Cpu;
    std::vector<double> Cycles;   // per repetition; empty when none go with it
    // Written into the repetitions and the aggregates alike, unlike Named, whose values are picked
    // or summarised for each entry.
    Json Extra = Json::object();  // fields of its own
    std::int64_t Iterations = 0;
    // Named figures per repetition, written into each entry and aggregated
    // with it: what a reader of the export takes by name.
    std::vector<std::pair<std::string, std::vector<double>>> Named;
};

}  // namespace

// A series with short runs gives a per-call family and, unless it is the empty candidate, up to
// four more: throughput and latency, each in nanoseconds and in cycles. Series without short runs
// are left out.
std::string TimingsAsJson(const TimingLog& log, const PreciseReport& report, const ExportContext& context) {
    Json document;
    Json& head = document["context"] = {
        {"date", context.Date},
        {"host_name", context.HostName},
        {"executable", context.Executable},
        {"processor_description", context.ProcessorDescription},
        {"num_cpus", context.NumCpus},
        {"mhz_per_cpu", report.NsPerCycle > 0 ? std::lround(1000.0 / report.NsPerCycle) : 0L},
    };
    // An unknown setting is left out rather than written as false; the optional fields below
    // follow the same rule.
    if (context.CpuScaling) head["cpu_scaling_enabled"] = *context.CpuScaling;
    if (!context.Caches.empty()) {
        Json& caches = head["caches"] = Json::array();
        for (const ExportedCache& cache : context.Caches) {
            caches.push_back({{"type", cache.Type}, {"level", cache.Level}, {"size", cache.Bytes}});
        }
    }
    if (!context.LoadAverage.empty()) {
        Json& load = head["load_avg"] = Json::array();
        for (double average : context.LoadAverage) load.push_back(JsonNumber(average));
    }
    head["short_rounds"] = report.Rounds;
    head["short_rounds_repeated"] = report.RepeatedRounds;
    head["short_rounds_disturbed"] = report.DisturbedRounds;
    head["short_rounds_below_floor"] = report.RoundsBelowFloor;
    if (!context.BuildType.empty()) head["library_build_type"] = context.BuildType;
    if (!context.ProgramVersion.empty()) head["program_version"] = context.ProgramVersion;
    if (!context.Abi.empty()) head["abi"] = context.Abi;
    // ordered_json keeps its members in a vector, so adding this one may move the context: the
    // reference head must not be used from here on.
    Json& benchmarks = document["benchmarks"] = Json::array();

    // Raised once at the end of each emit, so the repetitions and aggregates of one family share
    // an index.
    int family = 0;
    // Writes one entry per repetition, then five aggregates over them. It expects at least one
    // repetition, which its callers below ensure.
    auto emit = [&](const ExportedSeries& out) {
        const int repetitions = static_cast<int>(out.Real.size());
        // The shown name carries the suffix of an aggregate, such as _mean, while run_name keeps
        // the plain name that ties the entries together.
        auto common = [&](const std::string& shownName) {
            return Json{{"name", shownName},    {"family_index", family},     {"per_family_instance_index", 0},
                        {"run_name", out.Name}, {"repetitions", repetitions}, {"threads", 1}};
        };
        // The caller's pick reduces each list to one number: the value at an index for a
        // repetition, a statistic for an aggregate. An empty list leaves its field out.
        auto named = [&](Json& entry, const std::function<double(const std::vector<double>&)>& pick) {
            for (const auto& [field, values] : out.Named) {
                if (!values.empty()) entry[field] = JsonNumber(pick(values));
            }
        };
        auto times = [&](Json& entry, double real, double cpu, std::optional<double> cycles) {
            for (const auto& [field, value] : out.Extra.items()) entry[field] = value;
            entry["real_time"] = JsonNumber(real);
            entry["cpu_time"] = JsonNumber(cpu);
            entry["time_unit"] = "ns";
            if (cycles) entry["cycles_per_call"] = JsonNumber(*cycles);
        };
        // A repetition without cycles loses the field instead of showing a zero that could pass
        // for a measurement.
        auto cyclesAt = [&](std::size_t i) -> std::optional<double> {
            if (i < out.Cycles.size()) return out.Cycles[i];
            return std::nullopt;
        };
        for (int i = 0; i < repetitions; ++i) {
            const auto at = static_cast<std::size_t>(i);
            Json entry = common(out.Name);
            entry["run_type"] = "iteration";
            entry["repetition_index"] = i;
            entry["iterations"] = out.Iterations;
            named(entry, [at](const std::vector<double>& values) { return at < values.size() ? values[at] : 0.0; });
            times(entry, out.Real[at], out.Cpu[at], cyclesAt(at));
            benchmarks.push_back(std::move(entry));
        }
        const Summary real = Summarise(out.Real);
        const Summary cpu = Summarise(out.Cpu);
        const Summary cycles = Summarise(out.Cycles);
        const bool withCycles = !out.Cycles.empty();
        // Standard deviation over mean, as a fraction: 0.1 over 4 gives 0.025. A mean of zero
        // gives 0 instead of a division by zero.
        const auto cv = [](const Summary& v) { return v.Mean != 0 ? v.StdDev / v.Mean : 0.0; };
        // Each row holds its statistic twice: as ready numbers for the times, and as a function
        // applied to the Named lists. A new aggregate needs both, and they must agree.
        const struct {
            const char* name;
            const char* unit;
            double real;
            double cpu;
            double cycles;
            double (*of)(const Summary&);
        } aggregates[] = {
            // clang-format off
            {"mean", "time", real.Mean, cpu.Mean, cycles.Mean, [](const Summary& v) { return v.Mean; }},
            {"median", "time", real.Median, cpu.Median, cycles.Median, [](const Summary& v) { return v.Median; }},
            {"stddev", "time", real.StdDev, cpu.StdDev, cycles.StdDev, [](const Summary& v) { return v.StdDev; }},
            {"min", "time", real.Min, cpu.Min, cycles.Min, [](const Summary& v) { return v.Min; }},
            {"cv", "percentage", cv(real), cv(cpu), cv(cycles),
             [](const Summary& v) { return v.Mean != 0 ? v.StdDev / v.Mean : 0.0; }},
            // clang-format on
        };
        for (const auto& aggregate : aggregates) {
            Json entry = common(out.Name + "_" + aggregate.name);
            entry["run_type"] = "aggregate";
            entry["aggregate_name"] = aggregate.name;
            entry["aggregate_unit"] = aggregate.unit;
            // For an aggregate this is the number of repetitions summarised, not the passes or
            // calls of a run.
            entry["iterations"] = repetitions;
            named(entry, [&aggregate](const std::vector<double>& values) { return aggregate.of(Summarise(values)); });
            times(entry, aggregate.real, aggregate.cpu, withCycles ? std::optional(aggregate.cycles) : std::nullopt);
            benchmarks.push_back(std::move(entry));
        }
        ++family;
    };

    for (const TimingSeries& series : log.AllSeries()) {
        // Also guards the front() below, which needs at least one run.
        if (series.ShortRuns.empty()) continue;
        const bool empty = series.Name == LoopCostName;
        const std::string name = BenchmarkName(series);
        // Per call, as before: the table's throughput in ns and cycles (for
        // the empty candidate, whose body is nothing, the loop's own cost
        // per record), with the latency beside it.
        const bool called = std::any_of(series.ShortRuns.begin(), series.ShortRuns.end(),
                                        [](const RunSample& sample) { return sample.Called; });
        // One called run marks the whole series as called. A series can mix both, since a round
        // that finds no memory for the copies falls back to the called loop.
        const char* body = called ? "called" : "copied";
        ExportedSeries perCall;
        perCall.Name = name;
        perCall.Extra = {{"body", body}};
        perCall.Iterations = series.ShortRuns.front().Calls;
        // Per pass of the 1000 records, so that a whole-number print of a
        // fraction of a nanosecond keeps three digits and more; and the same
        // in core cycles, which two launches compare whatever the clock did.
        ExportedSeries throughput{name + "/throughput", {}, {}, {}, {}, 0, {}};
        // Filled by position in the order of the fields of ExportedSeries, so a field added or
        // moved there has to be followed here.
        ExportedSeries latency{name + "/latency", {}, {}, {}, {}, 0, {}};
        ExportedSeries throughputCycles{name + "/throughput_cycles", {}, {}, {}, {}, 0, {}};
        ExportedSeries latencyCycles{name + "/latency_cycles", {}, {}, {}, {}, 0, {}};
        throughput.Extra = latency.Extra = {
            {"body", body}, {"calls_per_iteration", BenchArraySize}, {"figure_unit", "ns per 1000 calls"}};
        throughputCycles.Extra = latencyCycles.Extra = {
            {"body", body}, {"calls_per_iteration", BenchArraySize}, {"figure_unit", "core cycles per 1000 calls"}};
        // One run without a latency or a clock withdraws the latency of the whole series, so that
        // a published family has a repetition for each short run.
        bool latencyKnown = true;
        std::vector<double> throughputCyclesPerCall;
        std::vector<double> latencyCyclesPerCall;
        std::vector<double> latencyNsPerCall;
        for (const RunSample& sample : series.ShortRuns) {
            const double clock = RoundClock(log, sample, report.NsPerCycle);
            // The empty body's loop of n copies per record: its time, never a
            // difference, so it stays positive.
            const double real = empty ? sample.NsPerCall + sample.LoopNs : sample.NsPerCall;
            // For a copied run, LoopNs is the n loop less the body, so their sum is the n loop
            // again: -0.02 + 0.52 = 0.5. The empty candidate repeats that as processor time;
            // elsewhere a negative processor time means unknown and the real time stands in.
            const double cpu = empty ? real : (sample.CpuNsPerCall >= 0 ? sample.CpuNsPerCall : sample.NsPerCall);
            perCall.Real.push_back(real);
            perCall.Cpu.push_back(cpu);
            if (clock > 0) perCall.Cycles.push_back(real / clock);
            latencyKnown = latencyKnown && sample.LatencyNs >= 0 && clock > 0;
            // Back from calls to passes: 150 passes are stored as 150 * BenchArraySize calls.
            const double passes = static_cast<double>(sample.Calls) / BenchArraySize;
            throughput.Iterations = latency.Iterations = throughputCycles.Iterations = latencyCycles.Iterations =
                static_cast<std::int64_t>(passes);
            throughput.Real.push_back(sample.NsPerCall * BenchArraySize);
            throughput.Cpu.push_back(cpu * BenchArraySize);
            if (clock > 0) {
                throughputCycles.Real.push_back(sample.NsPerCall / clock * BenchArraySize);
                // Cycles come from the real time alone, so both columns hold the same value.
                throughputCycles.Cpu.push_back(sample.NsPerCall / clock * BenchArraySize);
            }
            if (clock > 0) throughputCyclesPerCall.push_back(sample.NsPerCall / clock);
            if (sample.LatencyNs >= 0 && clock > 0) {
                latencyCyclesPerCall.push_back(sample.LatencyNs / clock);
                latencyNsPerCall.push_back(sample.LatencyNs);
                latency.Real.push_back(sample.LatencyNs * BenchArraySize);
                // The processor time kept in a sample is that of the throughput loops, so the
                // latency repeats its real time here.
                latency.Cpu.push_back(sample.LatencyNs * BenchArraySize);
                latencyCycles.Real.push_back(sample.LatencyNs / clock * BenchArraySize);
                latencyCycles.Cpu.push_back(sample.LatencyNs / clock * BenchArraySize);
            }
        }
        if (!empty) {
            // Per single call, unlike the families of the same names, which count a whole pass. An
            // emptied latency list makes the writer drop the field.
            perCall.Named = {{"throughput_cycles", throughputCyclesPerCall},
                             {"latency_cycles", latencyKnown ? latencyCyclesPerCall : std::vector<double>()},
                             {"latency_ns", latencyKnown ? latencyNsPerCall : std::vector<double>()}};
        }
        emit(perCall);
        if (empty) continue;
        emit(throughput);
        // Written only when each run had a clock; otherwise the family would have fewer
        // repetitions than its siblings.
        if (throughputCycles.Real.size() == series.ShortRuns.size()) emit(throughputCycles);
        if (latencyKnown) {
            emit(latency);
            emit(latencyCycles);
        }
    }
    // Texts come from the system (host name, paths, the processor's own
    // words) and need not be UTF-8: a byte that is not becomes U+FFFD, so
    // that the file stays JSON.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The header and the row below are matched by position only: a column added, moved or removed in
// one needs the same change in the other.
std::string TimingsAsCsv(const PreciseReport& report) {
    std::string csv =
        "precision,candidate,variant,runs,ns_min,ns_median,ns_spread,loop_ns,net_ns_median,net_cycles_min,"
        "net_cycles_median,net_cycles_spread,cycles_median_with_loop,cycles_above_faster,resolved_from_faster,"
        "entry_mod_64,crosses_64_byte_line,latency_cycles_median,latency_cycles_spread,floor_cycles_median,"
        "floor_latency_cycles_median,below_floor,called,faster,above_faster_low,above_faster_high,reference,"
        "cycles_to_reference,to_reference_low,to_reference_high,resolved_from_reference,ratio_to_reference,"
        "ratio_low,ratio_high\n";
    // An unknown value becomes an empty field, distinct from a measured 0. The value is evaluated
    // even when unknown, which is why the optionals below are tested again in the argument before
    // they are read.
    const auto number = [](bool known, double value) { return known ? MachineNumber(value) : std::string(); };
    const auto yesNo = [](bool value) { return std::string(value ? "yes" : "no"); };
    for (const PreciseFigure& figure : report.Figures) {
        // A count of zero means that no such figure was taken, and its columns stay empty.
        const bool latency = figure.LatencyCycles.Count > 0;
        const bool floor = figure.FloorCycles.Count > 0;
        const auto& faster = figure.AgainstFaster;
        const auto& toReference = figure.AgainstReference;
        const auto& ratio = figure.RatioToReference;
        const std::string row[] = {
            // clang-format off
            CsvField(figure.Precision),
            CsvField(figure.Name),
            VariantWord(figure.Variant),
            std::to_string(figure.Ns.Count),
            MachineNumber(figure.Ns.Min),
            MachineNumber(figure.Ns.Median),
            MachineNumber(figure.Ns.Spread()),
            MachineNumber(figure.LoopNs),
            MachineNumber(figure.NetNs.Median),
            MachineNumber(figure.NetCycles.Min),
            MachineNumber(figure.NetCycles.Median),
            MachineNumber(figure.NetCycles.Spread()),
            MachineNumber(figure.GrossCyclesMedian),
            figure.CyclesAboveFaster ? MachineNumber(*figure.CyclesAboveFaster) : std::string(),
            figure.CyclesAboveFaster ? yesNo(figure.ResolvedFromFaster) : std::string(),
            figure.Extent ? std::to_string(figure.Extent->EntryModuloLine()) : std::string(),
            figure.Extent ? yesNo(figure.Extent->CrossesLine()) : std::string(),
            number(latency, figure.LatencyCycles.Median),
            number(latency, figure.LatencyCycles.Spread()),
            number(floor, figure.FloorCycles.Median),
            number(figure.FloorLatencyCycles.Count > 0, figure.FloorLatencyCycles.Median),
            yesNo(figure.BelowFloor),
            yesNo(figure.Called),
            CsvField(figure.Faster),
            number(faster.has_value(), faster ? faster->Difference.Lower : 0),
            number(faster.has_value(), faster ? faster->Difference.Upper : 0),
            CsvField(figure.Reference),
            number(toReference.has_value(), toReference ? toReference->Difference.Median : 0),
            number(toReference.has_value(), toReference ? toReference->Difference.Lower : 0),
            number(toReference.has_value(), toReference ? toReference->Difference.Upper : 0),
            toReference ? yesNo(toReference->Resolved) : std::string(),
            number(ratio.has_value(), ratio ? ratio->Median : 0),
            number(ratio.has_value(), ratio ? ratio->Lower : 0),
            number(ratio.has_value(), ratio ? ratio->Upper : 0),
            // clang-format on
        };
        // The comma goes before each field but the first, so a row ends without one.
        for (std::size_t i = 0; i < std::size(row); ++i) csv += (i ? "," : "") + row[i];
        csv += "\n";
    }
    return csv;
}

}  // namespace ostravine
