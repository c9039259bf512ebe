// The --help and --version texts of every program of the workbench.
#include "sysinfo/ProgramHelp.h"

#include <cstdio>
#include <exception>

#include "platform/ProgramFile.h"
#include "sysinfo/ProjectVersion.h"

namespace ostravine {

// Answers --help and --version before a program starts its real work. AnswerInformationRequest
// scans the arguments, gives -1 when neither word is there, and otherwise builds one text, prints
// it and returns an exit code. The first match in argument order wins, so "--version --help"
// prints the version. Both texts begin from the name OwnName finds, so a renamed program shows its
// new name.
InformationRequest FindInformationRequest(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--help") return InformationRequest::Help;
        if (argument == "--version") return InformationRequest::Version;
    }
    return InformationRequest::None;
}

// OSTRAVINE_VERSION_TEXT is joined to its neighbours by the compiler, so it must stay a string
// literal; the four numbers are converted at run time.
std::string VersionText(std::string_view program) {
    return std::string(program) + " " OSTRAVINE_VERSION_TEXT " (file version " + std::to_string(ProjectVersionMajor) +
           "." + std::to_string(ProjectVersionMinor) + "." + std::to_string(ProjectVersionPatch) + "." +
           std::to_string(ProjectVersionBuild) + ")\n";
}

std::string WorkbenchUsage(std::string_view program, bool withWindow) {
    const std::string name(program);
    // The 32-bit program writes files of its own, whose names say so.
    const std::string mark = sizeof(void*) == 4 ? "_i386" : "";
    std::string text = "usage: " + name +
                       " [-B | -V | --rank[=PRECISION]] [-C] [--candidates=FILE]... [--export-json=FILE]\n"
                       "       [--export-csv=FILE] [--least-effect=CYCLES]\n";
    text += withWindow ? "Validates and times x87 kernels of complex subtraction. Without -B or -V it opens the\n"
                         "window, which needs a display; -B and -V run with or without one.\n"
                       : "Validates and times x87 kernels of complex subtraction, in batch runs only (this program\n"
                         "has no window yet): start it with -B or -V.\n";
    text +=
        "\n"
        "Switches (each the whole argument, \"-\" or \"/\" and one letter in either case):\n"
        "  -B   Benchmark All: time every candidate, append the run to the benchmark file, exit 0\n"
        "  -V   Validate All: validate every candidate into the validation file (-B wins over -V);\n"
        "       each candidate that failed is printed on standard output with its reason\n"
        "  -C   delete both result files first\n";
    text += withWindow ? "  --candidates=FILE  load the candidates of an assembler file (repeatable)\n"
                       : "  --candidates=FILE  load the candidates of a DLL built from an assembler file with\n"
                         "       MinGW-w64 (repeatable; the README gives the command)\n";
    text +=
        "  --export-json=FILE, --export-csv=FILE  after a -B or -V run, time the candidates in short\n"
        "       runs and write the timings to FILE\n"
        "  --rank, --rank=PRECISION  rank the candidates of every precision (or of Extended, Double or\n"
        "       Single) in short runs only, until every step is resolved or tied, and print the table\n"
        "       on standard output; no window, no result file\n"
        "  --least-effect=CYCLES  with --rank: the smallest step that counts (above 0, at most 0.1;\n"
        "       0.05 when not given)\n"
        "  --help     print this text and exit\n"
        "  --version  print the version and exit\n"
        "\n"
        "Files, in the current folder (one block appended per run):\n"
        "  Quillomer_" OSTRAVINE_VERSION_TEXT "_Validation_<processor>" +
        mark + ".txt\n" + "  Quillomer_" OSTRAVINE_VERSION_TEXT "_Benchmark_<processor>" + mark + ".txt\n" +
        "where <processor> names this machine's processor, for example Blended_SSE2_AMD_F25_M1.\n";
    return text;
}

namespace {

// The file name without its extension, as the program names itself.
std::string OwnName() {
    // The fallback when the system cannot name the running file: help must still print, so the
    // exception ends here.
    std::string name = "ostravine";
    try {
        name = ProgramFileName();
    } catch (const std::exception&) {
        return name;
    }
    const auto dot = name.rfind('.');
    // Only the last extension goes: "tool.v2.exe" becomes "tool.v2". A dot in first place is kept,
    // since cutting there would leave an empty name.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

int AnswerInformationRequest(int argc, char** argv, bool withWindow) {
    // Skips argv[0], the program itself, so argc must be at least 1.
    const InformationRequest request = FindInformationRequest(std::vector<std::string>(argv + 1, argv + argc));
    if (request == InformationRequest::None) return -1;
    const std::string name = OwnName();
    const std::string text = request == InformationRequest::Help ? WorkbenchUsage(name, withWindow) : VersionText(name);
    std::fputs(text.c_str(), stdout);
    // Flushing here makes a failed write of the buffered text, such as on a full disk, visible as
    // exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace ostravine
