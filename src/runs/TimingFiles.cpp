/*
 * Turns a timing log into JSON and CSV export files. One precise report is computed from the log
 * and feeds both formats; the JSON also takes the log itself and a context block describing
 * machine, build and moment of writing. The helpers gather that context from the clock, the CPUID
 * facts, Linux system files and compile-time macros. A fact the system does not offer becomes an
 * empty or absent value, so the export still goes ahead.
 */
#include "runs/TimingFiles.h"

#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "benchmark/PreciseFigures.h"
#include "platform/AtomicFile.h"
#include "platform/HostName.h"
#include "platform/Locale.h"
#include "platform/ProgramFile.h"
#include "platform/StealTime.h"
#include "platform/Threads.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"

namespace ostravine {

namespace {

// Local time as ISO 8601 with its offset, "2026-12-22T10:41:05+01:00".
std::string IsoLocalNow() {
    // Read once, so local time and UTC describe the same instant and their difference is purely
    // the zone offset.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    return IsoDateWithOffset(LocalTime(now), utc);
}

// A small system file's text; empty when it cannot be read.
std::string SystemFileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    // A file that fails to open leaves the stream false; an empty one gives the same empty string.
    return file ? text.str() : std::string();
}

std::vector<ExportedCache> CachesOfCpuid() {
    std::vector<ExportedCache> caches;
    const struct {
        const char* type;
        int level;
        unsigned kilobytes;
    } levels[] = {{"Data", 1, ProcessorFacts.L1DataCacheKB},
                  {"Instruction", 1, ProcessorFacts.L1CodeCacheKB},
                  {"Unified", 2, ProcessorFacts.L2CacheKB},
                  {"Unified", 3, ProcessorFacts.L3CacheKB}};
    for (const auto& level : levels) {
        // A size of 0 drops the level. The LL factor makes the product 64-bit: 4194304 KB is 2^32
        // bytes, too large for 32 bits.
        if (level.kilobytes > 0) caches.push_back({level.type, level.level, 1024LL * level.kilobytes});
    }
    return caches;
}

// Whether the system scales the frequency of the processor the run is on,
// where it says so: a governor other than "performance".
std::optional<bool> CpuScalingOfThisProcessor() {
    const int cpu = CurrentProcessor();
    if (cpu < 0) return std::nullopt;
    std::string governor =
        SystemFileText("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/scaling_governor");
    while (!governor.empty() && (governor.back() == '\n' || governor.back() == ' ')) governor.pop_back();
    if (governor.empty()) return std::nullopt;
    // The trimming above matters here: "performance\n" would compare unequal and report scaling as
    // on.
    return governor != "performance";
}

const char* ThisAbi() {
#if defined(_WIN64)
    // Tested before _WIN32, which 64-bit Windows defines too.
    return "x86-64 Windows";
#elif defined(__x86_64__)
    return "x86-64 System V";
#elif defined(_WIN32)
    return "i386 Windows";
#else
    return "i386 System V";
#endif
}

}  // namespace

ExportContext CurrentExportContext() {
    ExportContext context;
    context.Date = IsoLocalNow();
    context.HostName = HostName();
    context.Executable = ProgramFilePath();
    context.ProcessorDescription = ProcessorDescription();
    context.NumCpus = static_cast<int>(ProcessorCount());
    context.Caches = CachesOfCpuid();
    context.LoadAverage = ParseLoadAverage(SystemFileText("/proc/loadavg"));
    context.CpuScaling = CpuScalingOfThisProcessor();
#if defined(NDEBUG)
    context.BuildType = "release";
#else
    context.BuildType = "debug";
#endif
    context.ProgramVersion = ProgramVersion();
    context.Abi = ThisAbi();
    return context;
}

void WriteTimingFiles(const TimingLog& log, const std::string& jsonFile, const std::string& csvFile,
                      double leastEffect) {
    const PreciseReport report = ComputePreciseReport(log, leastEffect);
    // If this write throws, the CSV is not attempted.
    if (!jsonFile.empty()) ReplaceFile(jsonFile, TimingsAsJson(log, report, CurrentExportContext()));
    if (!csvFile.empty()) ReplaceFile(csvFile, TimingsAsCsv(report));
}

}  // namespace ostravine
