// Writing the timings gathered since the program started to the export files.
#pragma once

#include <string>

#include "benchmark/TimingExport.h"

namespace ostravine {

// This machine and program, for the export's context block.
ExportContext CurrentExportContext();

// Writes the JSON and/or the CSV file (an empty name is skipped) from the
// log's short runs, their steps judged by `leastEffect`; MessageError when a
// file cannot be written.
void WriteTimingFiles(const TimingLog& log, const std::string& jsonFile, const std::string& csvFile,
                      double leastEffect = LeastEffectCycles);

}  // namespace ostravine
