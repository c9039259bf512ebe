// The window caption and the names of the three report files.
#include "runs/Caption.h"

namespace ostravine {

// The parts go in unchanged, so an empty one leaves its separators standing: without features the
// caption ends in " : )".
std::string ComposeCaption(const std::string& caption, const std::string& buildToolName,
                           const std::string& buildSettings, const std::string& targetName,
                           const std::string& featureList) {
    return caption + "   (" + buildToolName + " with " + buildSettings + ") (" + targetName + " : " + featureList + ")";
}

// A kind that is neither Validation nor Benchmark gets "Results". Version "1.9.2", Benchmark and
// base "x" give the prefix and then "_1.9.2_Benchmark_x.txt".
std::string ComposeReportFileName(ReportFileKind kind, const std::string& version, const std::string& base) {
    const char* word = kind == ReportFileKind::Validation  ? "Validation"
                       : kind == ReportFileKind::Benchmark ? "Benchmark"
                                                           : "Results";
    return std::string(ReportFilePrefix) + "_" + version + "_" + word + "_" + base + ".txt";
}

}  // namespace ostravine
