/*
 * Picks the candidate files out of the arguments and, separately, looks for a value switch written
 * in a form the parsers would pass over. Neither function keeps state or opens a file.
 * RunHeadlessBatch asks for the mistake first and ends on a non-empty message, before it parses
 * anything.
 */
#include "runs/CandidateSwitches.h"

#include "runs/BatchMode.h"

namespace ostravine {

std::vector<std::string> ParseCandidateFiles(const std::vector<std::string>& arguments) {
    const std::string option = "--candidates=";
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument.rfind(option, 0) == 0) files.push_back(argument.substr(option.size()));
    }
    return files;
}

std::string ValueSwitchMistake(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        for (const std::string name : {"--candidates", "--export-json", "--export-csv"}) {
            if (arguments[i] == name) {
                // The file the user most likely meant, where one follows.
                const std::string next = i + 1 < arguments.size() ? arguments[i + 1] : "";
                // An empty argument, one starting with "--" or a run switch is not taken for the
                // file: "--export-csv -b" suggests "--export-csv=FILE", "--export-csv out.csv"
                // suggests "--export-csv=out.csv".
                const bool fileFollows = !next.empty() && next.rfind("--", 0) != 0 && !MatchesSwitch(next, 'B') &&
                                         !MatchesSwitch(next, 'V') && !MatchesSwitch(next, 'C');
                return name + " takes its file after \"=\", in the same argument: " + name + "=" +
                       (fileFollows ? next : "FILE");
            }
            // An empty candidate file name is the loading's to refuse.
            if (arguments[i] == name + "=" && name != "--candidates")
                return name + "= names no file: " + name + "=FILE";
        }
    }
    return "";
}

}  // namespace ostravine
