// The validation and benchmark result files (header lines, appending a run) and the saved report.
#pragma once

#include <string>
#include <vector>

#include "platform/AtomicFile.h"

namespace ostravine {

enum class RunKind { Validation, Benchmark };

// "[date time] Running "program" validation version V with compiler settings: "S"."
// ("benchmark" for a benchmark run); each text goes in unchanged.
std::string ResultHeaderLine1(RunKind kind, const std::string& date, const std::string& time,
                              const std::string& programFileName, const std::string& programVersion,
                              const std::string& buildSettings);

// "OS: "os". CPU :"cpu / features"."
std::string ResultHeaderLine2(const std::string& os, const std::string& cpu, const std::string& features);

// Appends one block (the two header lines, the report lines and one empty
// line, each ended by CR LF) to the file, creating it if needed, in one
// write under the lock that every run and the -C deletion take. The
// earlier content is never read or rewritten; when its last line has no
// line end, a CR LF is put before the block so that no two lines run
// together. The file gets the whole block or keeps its old length; errors
// raise MessageError; a lock that another process holds is waited for as
// `wait` says, and past it the block is kept in a side file or, when none
// can be written, on standard output, as the message says. Returns the
// lines of the block.
std::vector<std::string> AppendRunToResultFile(const std::string& fileName, const std::string& header1,
                                               const std::string& header2, const std::vector<std::string>& reportLines,
                                               const LockWait& wait = {});

// The report saved under a name of the user's: the lines as plain text,
// each ended by CR LF (no lines, an empty file), whole or not at all;
// errors raise MessageError naming the file.
void SaveReport(const std::string& path, const std::vector<std::string>& lines);

// The current date and time in the user's short date and long time formats.
std::string ShortDateNow();
std::string LongTimeNow();

}  // namespace ostravine
