// The batch switches that export the timings, beside the run switches.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// "--export-json=FILE" and "--export-csv=FILE": written after a batch run,
// from the timings gathered since the program started. They match none of
// the run switches, which therefore behave as without them. A switch given
// with no file after "=" is kept in `unnamed`, for RequireExportTargets to
// refuse.
struct ExportSwitches {
    std::string json;
    std::string csv;
    std::vector<std::string> unnamed;  // "--export-json=", "--export-csv="
    bool Any() const { return !json.empty() || !csv.empty(); }
    // Any, or one given without a file.
    bool Given() const { return Any() || !unnamed.empty(); }
};

ExportSwitches ParseExportSwitches(const std::vector<std::string>& arguments);

// A file that a run reads or keeps, which no export may replace, and what
// it is to the user: "the benchmark result file", "a candidate file".
struct SparedFile {
    std::string Path;
    std::string What;
};

// What an export of a run with these result files and candidate files must
// spare: both result files, those of the other build (the i386 program's
// or the x86-64 one's), the results file of each, and the candidate files.
std::vector<SparedFile> FilesAnExportSpares(const std::string& validationFileName, const std::string& benchmarkFileName,
                                            const std::vector<std::string>& candidateFiles);

// Refuses, before a run and with MessageError, exports that would lose a
// file or the run's work: a switch without a file; a target that is, or
// leads to (a symbolic or a hard link), one of `spared`; one named or
// written like a result file of this program; JSON and CSV to one file;
// and whatever the replacement could not write (a folder, FIFO or device,
// a missing or read-only folder).
void RequireExportTargets(const ExportSwitches& exports, const std::vector<SparedFile>& spared);

}  // namespace ostravine
