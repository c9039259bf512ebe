// Runs another program to its end and gives what it wrote.
#pragma once

#include <string>
#include <vector>

namespace ostravine {

struct ProgramOutcome {
    bool Exited = false;  // ended by exit, not by a signal
    int ExitCode = -1;
    std::string Output;  // standard output and standard error as written, interleaved
};

// Starts program, an absolute path (no search of PATH), with the arguments
// after its name and exactly the environment given ("NAME=value" texts);
// its standard input reads nothing. Waits for its end. Throws OsError when
// it cannot be started.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment);

}  // namespace ostravine
