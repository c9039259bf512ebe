/*
 * Picks the two export file names out of the argument list by their prefixes and passes over all
 * other arguments.
 */
#include "runs/ExportSwitches.h"

namespace ostravine {

ExportSwitches ParseExportSwitches(const std::vector<std::string>& arguments) {
    ExportSwitches switches;
    const std::string json = "--export-json=";
    const std::string csv = "--export-csv=";
    for (const std::string& argument : arguments) {
        // rfind from position 0 matches only at the start. A bare "--export-json=" changes
        // nothing, and of several with a name the last wins.
        if (argument.rfind(json, 0) == 0 && argument.size() > json.size()) switches.json = argument.substr(json.size());
        if (argument.rfind(csv, 0) == 0 && argument.size() > csv.size()) switches.csv = argument.substr(csv.size());
    }
    return switches;
}

}  // namespace ostravine
