// The switch that names candidate files, beside the run switches.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// "--candidates=FILE", repeatable (only this form, with "="): the files
// named, in the order given, an empty name included, so that it can be
// refused. It matches none of the run switches.
std::vector<std::string> ParseCandidateFiles(const std::vector<std::string>& arguments);

}  // namespace ostravine
