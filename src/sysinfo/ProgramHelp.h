// The --help and --version texts of every program of the workbench.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostravine {

// What an argument list asks for before anything else: the first of
// "--help" and "--version" among the arguments, each only as the whole
// argument. Neither is one of the batch switches, which are one letter.
enum class InformationRequest { None, Help, Version };
InformationRequest FindInformationRequest(const std::vector<std::string>& arguments);

// "<program> <major.minor.patch> (file version <four numbers>)" and a line end.
std::string VersionText(std::string_view program);

// The workbench's usage: its switches, the exports, where its files go.
// withWindow: the program that opens the window when no run is asked for;
// otherwise the batch-only one, which refuses candidate files.
std::string WorkbenchUsage(std::string_view program, bool withWindow);

// For a program's main(): when the arguments ask for help or the version,
// prints that text on standard output and gives 0 (the exit code);
// otherwise prints nothing and gives -1.
int AnswerInformationRequest(int argc, char** argv, bool withWindow);

}  // namespace ostravine
