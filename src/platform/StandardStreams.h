// Standard output and standard error, where a batch program's results and messages go.
#pragma once

#include <string>

namespace ostravine {

// First thing in main: a reader that went away makes a write fail instead
// of ending the program, and a standard descriptor that was closed is held
// by one that refuses every write, so that no file opened later (a result
// file) takes its number and the program's output.
void PrepareStandardStreams();

// Writes text and flushes it; the first failure is remembered with its reason.
void WriteStandardOutput(const std::string& text);
void WriteStandardError(const std::string& text);

// Last thing in main: flushes both streams. When a write to either failed,
// says "program: Cannot write standard output: <reason>" (or "standard
// error") on standard error, where that still works, and gives false: the
// program then exits 1.
bool StandardStreamsHeld(const std::string& programName);

}  // namespace ostravine
