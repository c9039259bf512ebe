#include "runs/TimingFiles.h"

#include <ctime>

#include "benchmark/PreciseFigures.h"
#include "platform/AtomicFile.h"
#include "platform/HostName.h"
#include "platform/Locale.h"
#include "platform/ProgramFile.h"
#include "platform/Threads.h"
#include "sysinfo/SystemInfo.h"

namespace ostravine {

namespace {

// Local time as ISO 8601 without a zone, "2026-12-22T10:41:05".
std::string IsoLocalNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = LocalTime(now);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local));
}

}  // namespace

ExportContext CurrentExportContext() {
    ExportContext context;
    context.Date = IsoLocalNow();
    context.HostName = HostName();
    context.Executable = ProgramFilePath();
    context.ProcessorDescription = ProcessorDescription();
    context.NumCpus = static_cast<int>(ProcessorCount());
    return context;
}

void WriteTimingFiles(const TimingLog& log, const std::string& jsonFile, const std::string& csvFile,
                      double leastEffect) {
    const PreciseReport report = ComputePreciseReport(log, leastEffect);
    if (!jsonFile.empty()) ReplaceFile(jsonFile, TimingsAsJson(log, report, CurrentExportContext()));
    if (!csvFile.empty()) ReplaceFile(csvFile, TimingsAsCsv(report));
}

}  // namespace ostravine
