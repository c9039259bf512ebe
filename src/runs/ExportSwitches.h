// The batch switches that export the timings, beside the run switches.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// "--export-json=FILE" and "--export-csv=FILE": written after a batch run,
// from the timings gathered since the program started. They match none of
// the run switches, which therefore behave as without them.
struct ExportSwitches {
    std::string json;
    std::string csv;
    bool Any() const { return !json.empty() || !csv.empty(); }
};

ExportSwitches ParseExportSwitches(const std::vector<std::string>& arguments);

}  // namespace ostravine
