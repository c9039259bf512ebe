// The switch that names candidate files, beside the run switches.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// "--candidates=FILE", repeatable (only this form, with "="): the files
// named, in the order given, an empty name included, so that it can be
// refused. It matches none of the run switches.
std::vector<std::string> ParseCandidateFiles(const std::vector<std::string>& arguments);

// Our switches that take a value ("--candidates=FILE", "--export-json=FILE",
// "--export-csv=FILE") take it only after "=", in the same argument: one
// given bare, its value in the next argument, would be no switch at all and
// the run would go on without it, as would an export that names no file.
// The message for the first such argument, naming the form with "=", or ""
// when there is none.
std::string ValueSwitchMistake(const std::vector<std::string>& arguments);

}  // namespace ostravine
