// The ostravine-sysinfo command: what the workbench detects on this machine or on a recorded processor.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "sysinfo/VelotrixCPUID.h"

namespace ostravine {

// The facts, one "Name: value" line per field of TProcessorFacts.
void WriteProcessorFacts(const TProcessorFacts& facts, std::ostream& out);

// arguments without the program name: none for this machine, or
// "--cpuid FILE" for a recorded dump. Returns the exit code: 0, 1 when
// something could not be found out, 2 for a wrong command line.
int RunSysinfoCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors);

}  // namespace ostravine
