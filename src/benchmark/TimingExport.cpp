#include "benchmark/TimingExport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace ostravine {

namespace {

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    quoted += escape;
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

// JSON has no NaN or infinity.
std::string JsonNumber(double value) { return std::isfinite(value) ? MachineNumber(value) : "0"; }

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string BenchmarkName(const TimingSeries& series) {
    return series.Precision + "/" + (series.Name == LoopCostName ? std::string("EmptyCandidate") : series.Name) + "/" +
           VariantWord(series.Variant);
}

}  // namespace

std::string MachineNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string TimingsAsJson(const TimingLog& log, const PreciseReport& report, const ExportContext& context) {
    std::string json = "{\n  \"context\": {\n";
    json += "    \"date\": " + JsonString(context.Date) + ",\n";
    json += "    \"host_name\": " + JsonString(context.HostName) + ",\n";
    json += "    \"executable\": " + JsonString(context.Executable) + ",\n";
    json += "    \"processor_description\": " + JsonString(context.ProcessorDescription) + ",\n";
    json += "    \"num_cpus\": " + std::to_string(context.NumCpus) + ",\n";
    json += "    \"mhz_per_cpu\": " +
            std::to_string(report.NsPerCycle > 0 ? std::lround(1000.0 / report.NsPerCycle) : 0L) + ",\n";
    json += "    \"cpu_scaling_enabled\": false,\n";
    json += "    \"caches\": [],\n";
    json += "    \"load_avg\": [],\n";
    json += "    \"library_build_type\": \"release\"\n  },\n  \"benchmarks\": [";

    bool first = true;
    int family = 0;
    auto entry = [&](const std::string& fields) {
        json += first ? "\n    {\n" : ",\n    {\n";
        first = false;
        json += fields + "    }";
    };
    for (const TimingSeries& series : log.AllSeries()) {
        if (series.ShortRuns.empty()) continue;
        const std::string name = BenchmarkName(series);
        const int repetitions = static_cast<int>(series.ShortRuns.size());
        auto common = [&](const std::string& shownName) {
            return "      \"name\": " + JsonString(shownName) + ",\n      \"family_index\": " + std::to_string(family) +
                   ",\n      \"per_family_instance_index\": 0,\n      \"run_name\": " + JsonString(name) +
                   ",\n      \"repetitions\": " + std::to_string(repetitions) + ",\n      \"threads\": 1,\n";
        };
        auto times = [&](double real, double cpu) {
            std::string fields = "      \"real_time\": " + JsonNumber(real) + ",\n      \"cpu_time\": " + JsonNumber(cpu) +
                                 ",\n      \"time_unit\": \"ns\"";
            if (report.NsPerCycle > 0) fields += ",\n      \"cycles_per_call\": " + JsonNumber(real / report.NsPerCycle);
            return fields + "\n";
        };
        std::vector<double> real;
        std::vector<double> cpu;
        for (std::size_t i = 0; i < series.ShortRuns.size(); ++i) {
            const RunSample& sample = series.ShortRuns[i];
            const double cpuNs = sample.CpuNsPerCall >= 0 ? sample.CpuNsPerCall : sample.NsPerCall;
            real.push_back(sample.NsPerCall);
            cpu.push_back(cpuNs);
            entry(common(name) + "      \"run_type\": \"iteration\",\n      \"repetition_index\": " + std::to_string(i) +
                  ",\n      \"iterations\": " + std::to_string(sample.Calls) + ",\n" + times(sample.NsPerCall, cpuNs));
        }
        const Summary realSummary = Summarise(real);
        const Summary cpuSummary = Summarise(cpu);
        const struct {
            const char* name;
            double real;
            double cpu;
        } aggregates[] = {
            {"mean", realSummary.Mean, cpuSummary.Mean},
            {"median", realSummary.Median, cpuSummary.Median},
            {"stddev", realSummary.StdDev, cpuSummary.StdDev},
            {"min", realSummary.Min, cpuSummary.Min},
        };
        for (const auto& aggregate : aggregates) {
            entry(common(name + "_" + aggregate.name) + "      \"run_type\": \"aggregate\",\n      \"aggregate_name\": " +
                  JsonString(aggregate.name) + ",\n      \"aggregate_unit\": \"time\",\n      \"iterations\": " +
                  std::to_string(repetitions) + ",\n" + times(aggregate.real, aggregate.cpu));
        }
        ++family;
    }
    json += "\n  ]\n}\n";
    return json;
}

std::string TimingsAsCsv(const PreciseReport& report) {
    std::string csv =
        "precision,candidate,variant,runs,ns_min,ns_median,ns_spread,loop_ns,net_ns_median,net_cycles_min,"
        "net_cycles_median,net_cycles_spread,cycles_median_with_loop,cycles_above_faster,resolved_from_faster,entry_mod_64,crosses_64_byte_line\n";
    for (const PreciseFigure& figure : report.Figures) {
        const std::string row[] = {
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
            figure.CyclesAboveFaster ? (figure.ResolvedFromFaster ? "yes" : "no") : std::string(),
            figure.Extent ? std::to_string(figure.Extent->EntryModuloLine()) : std::string(),
            figure.Extent ? (figure.Extent->CrossesLine() ? "yes" : "no") : std::string(),
        };
        for (std::size_t i = 0; i < std::size(row); ++i) csv += (i ? "," : "") + row[i];
        csv += "\n";
    }
    return csv;
}

}  // namespace ostravine
