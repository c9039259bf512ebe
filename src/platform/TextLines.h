// Splitting a text into lines at whichever line ends it uses.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

// Splits text into lines at CR LF, LF or CR; a final line end starts no
// further line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace ostravine
