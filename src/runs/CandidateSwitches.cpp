/*
 * Picks out the arguments that begin with "--candidates=" and returns the rest of each, leaving
 * all others aside.
 */
#include "runs/CandidateSwitches.h"

namespace ostravine {

std::vector<std::string> ParseCandidateFiles(const std::vector<std::string>& arguments) {
    const std::string option = "--candidates=";
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        // rfind from position 0 can match only at the start.
        if (argument.rfind(option, 0) == 0) files.push_back(argument.substr(option.size()));
    }
    return files;
}

}  // namespace ostravine
