/*
 * Writes the timings of a log as JSON, CSV or both. The figures are computed once and handed to
 * both formats, so the two files agree; the description of machine and program goes into the JSON
 * only.
 */
#include "workbench/TimingFiles.h"

#include <QDateTime>
#include <QSysInfo>

#include "benchmark/PreciseFigures.h"
#include "platform/AtomicFile.h"
#include "platform/ProgramFile.h"
#include "platform/Threads.h"
#include "sysinfo/SystemInfo.h"

namespace ostravine {

ExportContext CurrentExportContext() {
    ExportContext context;
    context.Date = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    context.HostName = QSysInfo::machineHostName().toStdString();
    context.Executable = ProgramFilePath();
    context.ProcessorDescription = ProcessorDescription();
    context.NumCpus = static_cast<int>(ProcessorCount());
    return context;
}

// An empty file name skips that format. The context is gathered at the moment of writing, so its
// date is that of the export.
void WriteTimingFiles(const TimingLog& log, const std::string& jsonFile, const std::string& csvFile) {
    const PreciseReport report = ComputePreciseReport(log);
    if (!jsonFile.empty()) ReplaceFile(jsonFile, TimingsAsJson(log, report, CurrentExportContext()));
    if (!csvFile.empty()) ReplaceFile(csvFile, TimingsAsCsv(report));
}

}  // namespace ostravine
