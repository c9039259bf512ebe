// Result files and timing exports of made-up machines, written as the workbench writes them.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/ResultLineText.h"
#include "runs/Caption.h"
#include "runs/ResultFile.h"

namespace ostravine::test {

// A processor as its blocks and file names name it.
struct MadeUpProcessor {
    std::string NameAndSignature;  // "AMD EPYC (AuthenticAMD, type 0, family 01A, model 02, stepping 1)"
    std::string Target;            // the file names' processor part
    // Kept as text so that a scenario can give the same machine a decimal comma, as in "2596,1".
    std::string Clock = "2596.1";
    // Starts with its own comma and blank because Description() puts it straight after " MHz"; it
    // may be empty, and the description then ends there.
    std::string Counts = ", 15 CPU cores, 1 physical CPUs";
    std::string Features = "AMD MMX SSE SSE2 SSE3";

    std::string Description() const { return NameAndSignature + ", " + Clock + " MHz" + Counts; }
    // The expected marks of the scenario are keyed by this text, for example "... stepping 9)
    // [Northwood]", so a change here changes those keys too.
    std::string Label() const { return NameAndSignature + " [" + Target + "]"; }
};

// The ABI flag shows in three places that must agree: the ABI word, the "_i386" at the end of the
// file name's processor part, and the program name in the first header line.
struct Run {
    bool I386 = false;
    std::string Version = "1.2.0";
};

inline std::string AbiOf(const Run& run) { return run.I386 ? "i386" : "x86-64"; }

// Runs that share processor part, version, ABI and kind get the same name, so their blocks gather
// in one file when appended.
inline std::string ResultFileNameOf(const MadeUpProcessor& processor, const Run& run, bool validation) {
    return ComposeReportFileName(validation ? ReportFileKind::Validation : ReportFileKind::Benchmark, run.Version,
                                 processor.Target + (run.I386 ? "_i386" : ""));
}

// The header lines, the lines and the empty line, each ended by CR LF.
inline std::string BlockText(const MadeUpProcessor& processor, const Run& run, bool validation,
                             const std::vector<std::string>& lines, const std::string& time = "08:23:17") {
    const std::string eol = "\r\n";
    std::string text = ResultHeaderLine1(validation ? RunKind::Validation : RunKind::Benchmark, "12/22/26", time,
                                         run.I386 ? "ostravine-i386" : "ostravine", run.Version, "R- Q- O+") +
                       eol;
    text += ResultHeaderLine2("Debian GNU/Linux 12 (bookworm) (Linux.6.1.0) #1 SMP", processor.Description(),
                              processor.Features) +
            eol;
    for (const std::string& line : lines) text += line + eol;
    // The last line already ended itself, so this extra CR LF is the empty line that closes the
    // block.
    return text + eol;
}

// The scenario splits one total into the two times, 99 into 49 and 50, so that they add up to it
// for odd totals as well.
inline std::string BenchmarkLine(const std::string& name, const char* word, std::int32_t plain, std::int32_t aligned) {
    return BenchmarkResultLine{name, word, '4', BenchmarkTimes{plain, aligned}}.Text();
}
// An absent pair of times stands for a candidate that gave no figures.
inline std::string FailedBenchmarkLine(const std::string& name, const char* word) {
    return BenchmarkResultLine{name, word, '4', std::nullopt}.Text();
}
inline std::string ValidationLine(const std::string& name, const char* word, bool passed) {
    return ValidationResultLine{name, word, '4', passed}.Text();
}

// Replaces the file unless the caller passes std::ios::app. Binary mode keeps the CR LF already in
// the text from being translated on Windows.
inline void WriteFile(const std::string& path, const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream file(path, std::ios::binary | std::ios::out | mode);
    file << text;
    // A failed open leaves the stream in a failed state too, so this one check also covers a
    // missing folder.
    if (!file) throw std::runtime_error("cannot write " + path);
}

// A timing export as the workbench writes it, a median aggregate per
// candidate and variant, with the fields given added to each entry.
struct ExportEntry {
    // The scenario fills entries by position, so the order of these fields matters.
    std::string Precision, Candidate, Variant = "plain";
    double RealTime = 8.3, Cycles = 26.6;
    // Pasted in just before "real_time", so it must be empty or end with a comma.
    std::string ExtraFields;  // e.g. "\"throughput_cycles\": 26.1, \"latency_cycles\": 30.2,"
};

// The texts go into the JSON without escaping, so they must hold no quotes or backslashes.
inline std::string ExportText(const std::string& processorDescription, const std::string& executable,
                              const std::vector<ExportEntry>& entries) {
    std::string json =
        "{\n  \"context\": {\n    \"date\": \"2026-12-25T11:24:02\",\n    \"host_name\": \"vm\",\n"
        "    \"executable\": \"" +
        executable + "\",\n    \"processor_description\": \"" + processorDescription +
        "\",\n    \"num_cpus\": 15,\n    \"mhz_per_cpu\": 3195,\n"
        "    \"caches\": [],\n    \"library_build_type\": \"release\"\n  },\n  \"benchmarks\": [";
    // The comma goes before each entry but the first, since JSON allows none after the last; with
    // no entries the array is empty and still valid.
    bool first = true;
    for (const ExportEntry& entry : entries) {
        // For example "Extended/RegtSubQMVPas1/plain"; "name" adds "_median" to it, while
        // "run_name" keeps it bare.
        const std::string name = entry.Precision + "/" + entry.Candidate + "/" + entry.Variant;
        json += std::string(first ? "\n" : ",\n") + "    {\"name\": \"" + name + "_median\", \"run_name\": \"" + name +
                "\", \"run_type\": \"aggregate\", \"aggregate_name\": \"median\", " + entry.ExtraFields +
                " \"real_time\": " + std::to_string(entry.RealTime) +
                ", \"cpu_time\": " + std::to_string(entry.RealTime) +
                ", \"time_unit\": \"ns\", \"cycles_per_call\": " + std::to_string(entry.Cycles) + "}";
        first = false;
    }
    return json + "\n  ]\n}\n";
}

}  // namespace ostravine::test
