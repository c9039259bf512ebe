// Runs another program to its end and gives what it wrote.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ostravine {

// What the program and every process it starts may take. Zero is no bound.
struct ProgramLimits {
    // Wall clock from the start; when it has passed, the program and all
    // its processes are stopped.
    std::chrono::milliseconds Time{0};
    // Address space of each of its processes (RLIMIT_AS).
    std::uint64_t MemoryBytes = 0;
    // Size of each file it writes (RLIMIT_FSIZE).
    std::uint64_t FileBytes = 0;
    // Its current folder; ours when empty.
    std::string Folder;
};

struct ProgramOutcome {
    bool Exited = false;  // ended by exit, not by a signal
    int ExitCode = -1;
    int Signal = 0;         // the signal that ended it, when it did not exit
    bool TimedOut = false;  // stopped at the time limit
    // Standard output and standard error as written, interleaved; only the
    // first OutputKept bytes of it.
    std::string Output;
    static constexpr std::size_t OutputKept = 64 * 1024;
};

// Starts program, an absolute path (no search of PATH), with the arguments
// after its name and exactly the environment given ("NAME=value" texts);
// its standard input reads nothing. It runs in a process group of its own,
// which is stopped with every process in it when the time limit passes or
// when this process ends first. Waits for its end. Throws OsError when it
// cannot be started.
ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, const ProgramLimits& limits = {});

}  // namespace ostravine
