// The name of the machine, as the exports record it.
#pragma once

#include <string>

namespace ostravine {

// The machine's host name; empty when the system cannot tell.
std::string HostName();

}  // namespace ostravine
