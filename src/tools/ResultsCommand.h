// The ostravine-results command: result files and exports of many machines as one table per precision.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostravine {

// arguments without the program name: [--markdown | --csv | --html] and
// files or folders. The tables go to out, what was left out of the input to
// errors. Returns 0 when everything was read, 1 when something was left
// out, 2 when nothing usable was found or the command line is wrong.
int RunResultsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace ostravine
