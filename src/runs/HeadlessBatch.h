// The batch runs without a window: one run on the calling thread, its exit code.
#pragma once

#include <string>
#include <vector>

#include "runs/Runs.h"

namespace ostravine {

// Loads the candidate files the arguments name, deletes the result files
// for "C", then runs "--rank", "B" or "V" (one of them is given) on the calling
// thread, with no Qt and no other thread. Every failure, running out of memory or a failed system
// call included, is said on standard error after "program: " and gives 1;
// a run that ends gives 0.
// An interrupt (SIGTERM, SIGINT, SIGHUP; Ctrl+C on Windows) stops the run
// as a cancel does, its finished candidates appended as its block, and
// ends the program as the interrupt would have (EndInterruptedRun); an
// export that cannot be written or would replace a file that the run reads
// or keeps gives 1 before anything runs.
int RunHeadlessBatch(const std::string& program, const std::vector<std::string>& arguments);

// The end of a batch run that an interrupt stopped (after "program: "):
// "Interrupted by SIGTERM. Cancelled: 2 candidates finished: ..." on
// standard error, then the end that the interrupt asked for.
[[noreturn]] void EndInterruptedRun(const std::string& program, RunEnd end,
                                    const std::vector<std::string>& reportLines);

// From here on, an exception that nobody catches (one leaving a thread's
// work, a destructor or a library callback) ends the program with its text
// after "program: " (its folders left out) and exit 1 instead of an abort.
// It allocates nothing, so it can come first, before memory could run out.
void EndWithMessageOnTermination(const char* program);

}  // namespace ostravine
