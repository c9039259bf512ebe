// Reading many machines' result files: generated files of a chosen count and total size, read into the tables.
//
//   ResultsReadBench [--files=N] [--megabytes=M] [--processors=P] [--folder=PATH] [benchmark flags]
//
// The default (100 files, 10 MB, 40 processors) is quick; --files=10000
// --megabytes=1000 is the size the command is made for, and --files=100000
// --megabytes=100 --processors=100000 the widest table: a column per file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "ResultFiles.h"
#include "TemporaryFolder.h"
#include "results/ResultInputs.h"
#include "results/ResultOutput.h"

namespace {

namespace fs = std::filesystem;
using namespace ostravine;

// These settings link the command line to the timed read: main fills them before the library
// starts, ReadResultFiles uses them to find or build a tree of files, and Generate spreads the
// requested bytes over it. One timed pass then reads the whole tree into a fresh collection and
// writes the tables as CSV to memory.
std::size_t FileCount = 100;
std::size_t Megabytes = 10;
std::size_t Processors = 40;
std::string Folder;

// Rows follow the order of Words, so one precision index selects both; nullptr fills a row that
// has only three names, and Generate skips it.
const char* Names[3][4] = {{"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32", nullptr},
                           {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RegtSubQMVIA32_2", "RectSub_WAZ_IA32"},
                           {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32", nullptr}};
const char* Words[3] = {"Extended", "Double", "Single"};

// Files of Processors processors (40 by default), both ABIs and three versions, each a contributor's
// folder of appended blocks, a validation file every tenth.
void Generate(const fs::path& root, std::size_t files, std::size_t bytes) {
    // The fixed seed makes a repeated run with the same settings draw the same numbers.
    std::mt19937 random(21);
    // A lower bound, not an exact size: whole blocks are appended until it is reached. The
    // defaults give 10485760 / 100 = 104857 bytes per file.
    const std::size_t perFile = bytes / files;
    for (std::size_t file = 0; file < files; ++file) {
        // Name and stepping cycle separately: with 40 processors, files 1 and 41 are both CPU 1,
        // but with steppings 1 and 6.
        test::MadeUpProcessor processor{"Made-up CPU " + std::to_string(file % Processors) +
                                            " (GenuineIntel, type 0, family 6, model F, stepping " +
                                            std::to_string(file % 7) + ")",
                                        "Blended_SSE2_Intel_F6_M" + std::to_string(file % Processors)};
        const test::Run run{file % 2 == 1, "1." + std::to_string(file % 3) + ".0"};
        const bool validation = file % 10 == 9;
        // Files 0 and 100 share contributor0, so the subfolder named by file number keeps equal
        // result file names from overwriting each other.
        const fs::path folder = root / ("contributor" + std::to_string(file % 100)) / std::to_string(file);
        fs::create_directories(folder);
        std::string text;
        text.reserve(perFile + 2048);
        while (text.size() < perFile) {
            std::vector<std::string> lines;
            for (int precision = 0; precision < 3; ++precision) {
                for (const char* name : Names[precision]) {
                    if (name == nullptr) continue;
                    if (validation) {
                        lines.push_back(test::ValidationLine(name, Words[precision], random() % 50 != 0));
                    } else {
                        // The remainder adds 0 to 3, so Extended figures run from 48 to 51 and the
                        // others from 11 to 14.
                        const int base = precision == 0 ? 48 : 11;
                        lines.push_back(test::BenchmarkLine(name, Words[precision],
                                                            base + static_cast<int>(random() % 4),
                                                            base + static_cast<int>(random() % 4)));
                    }
                }
            }
            text += test::BlockText(processor, run, validation, lines);
        }
        test::WriteFile((folder / test::ResultFileNameOf(processor, run, validation)).string(), text);
    }
}

// On Linux ru_maxrss is the process's high-water mark in kilobytes; it never falls when memory is
// freed.
long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void ReadResultFiles(benchmark::State& state) {
    const fs::path root = Folder.empty() ? test::MakeTemporaryFolder("results-bench") : fs::path(Folder);
    // A given folder that already holds contributor0 is reused as it stands, so the count, size
    // and processor flags then change nothing.
    if (Folder.empty() || !fs::exists(root / "contributor0")) Generate(root, FileCount, Megabytes << 20);
    // Sampled after generation, so that growth from here to the final peak belongs to the reading
    // and what follows it.
    const long before = PeakKilobytes();
    std::uintmax_t bytes = 0;  // the folder may hold more than a 32-bit size
    for (auto _ : state) {
        std::ostringstream messages, table;
        Diagnostics diagnostics(messages);
        ResultCollection collection;
        const InputSummary summary = ReadInputs({root.string()}, collection, diagnostics);
        WriteCsv(collection.Tables(), table);
        benchmark::DoNotOptimize(table.str());
        state.counters["files"] = static_cast<double>(summary.FilesRead);
        state.counters["blocks"] = static_cast<double>(summary.BlocksUsed);
        state.counters["pools"] = static_cast<double>(collection.PoolCount());
        // One skipped input makes the result an error, since a partial read would look faster than
        // it is.
        if (diagnostics.AnythingSkipped()) state.SkipWithError(messages.str().c_str());
    }
    // Sizes come from the disk, outside the timed loop, because a reused folder need not match the
    // flags.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) bytes += entry.file_size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["peak_kB_before"] = static_cast<double>(before);
    state.counters["peak_kB"] = static_cast<double>(PeakKilobytes());
    // Only the temporary folder is deleted; one named by the user stays for the next run.
    if (Folder.empty()) test::RemoveTemporaryFolder(root);
}
// Wall time also counts waiting for the disk, which processor time would leave out.
BENCHMARK(ReadResultFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--files=")) {
            FileCount = std::stoul(argument.substr(8));
        } else if (argument.starts_with("--megabytes=")) {
            Megabytes = std::stoul(argument.substr(12));
        } else if (argument.starts_with("--processors=")) {
            // At least 1, because Generate takes remainders by this number.
            Processors = std::max<std::size_t>(1, std::stoul(argument.substr(13)));
        } else if (argument.starts_with("--folder=")) {
            Folder = argument.substr(9);
        } else {
            // The program name lands here too, keeping it first in the list as Initialize expects.
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
