// The window caption and the names of the three report files.
#pragma once

#include <string>

#include "sysinfo/ProjectVersion.h"

namespace ostravine {

inline constexpr const char* DesignCaption = "Ostravine for Velotrix Version " OSTRAVINE_VERSION_TEXT;
inline constexpr const char* ReportFilePrefix = "Quillomer";

// "<caption>   (<build tool> with <settings>) (<target> : <features>)"
std::string ComposeCaption(const std::string& caption, const std::string& buildToolName,
                           const std::string& buildSettings, const std::string& targetName,
                           const std::string& featureList);

enum class ReportFileKind { Validation, Benchmark, Results };

// "Quillomer_<version>_<Kind>_<base>.txt", no folder.
std::string ComposeReportFileName(ReportFileKind kind, const std::string& version, const std::string& base);

}  // namespace ostravine
