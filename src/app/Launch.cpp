// The Linux program's entry: a batch run without a display here, without Qt; anything else in the window program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Fpu.h"
#include "platform/ProgramFile.h"
#include "platform/StandardStreams.h"
#include "runs/BatchMode.h"
#include "runs/CandidateSwitches.h"
#include "runs/ExportSwitches.h"
#include "runs/HeadlessBatch.h"
#include "runs/RankSwitches.h"
#include "sysinfo/ProgramHelp.h"
#include "sysinfo/VelotrixCPUID.h"

namespace {

// Whether every argument is one of ours. Qt reads its own options (and
// their values) in the window program, so any other argument goes there.
bool OnlyOurArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        const bool ours = ostravine::MatchesSwitch(argument, 'B') || ostravine::MatchesSwitch(argument, 'V') ||
                          ostravine::MatchesSwitch(argument, 'C') ||
                          !ostravine::ParseCandidateFiles({argument}).empty() ||
                          ostravine::ParseExportSwitches({argument}).Given() || ostravine::IsRankSwitch(argument);
        if (!ours) return false;
    }
    return true;
}

// The window program has this program's file name, so that its result
// blocks name the same program: beside it in the build, in the library
// folder where it is installed.
std::string WindowProgram() {
    const std::string self = ostravine::ProgramFilePath();
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    const std::string name = ostravine::ProgramFileName();
    for (const std::string& candidate : {folder + "window/" + name, folder + OSTRAVINE_WINDOW_FROM_BIN "/" + name}) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return folder + OSTRAVINE_WINDOW_FROM_BIN "/" + name;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything can write: the window program inherits the same streams.
    ostravine::PrepareStandardStreams();
    // Here, not in the window program: no Qt, so a display or a memory limit changes nothing.
    if (const int answered = ostravine::AnswerInformationRequest(argc, argv, true); answered >= 0) return answered;
    ostravine::EndWithMessageOnTermination(argc > 0 ? argv[0] : "ostravine");  // until the name is known
    const std::string program = ostravine::ProgramFileName();
    ostravine::EndWithMessageOnTermination(program.c_str());

    // A batch run without a display (or on the offscreen platform, where
    // nobody sees a window) needs no Qt: no window, no thread but the run's
    // own, and none of Qt's libraries, which alone take more address space
    // than a small limit leaves and could abort or fault with little memory.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const ostravine::BatchSwitches switches = ostravine::ParseBatchSwitches(arguments);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool chosen = platform != nullptr && *platform != '\0';
    // A ranking has no window to show, display or not; a switch of ours
    // given wrongly is said here too, without Qt.
    const bool rank = ostravine::ParseRankSwitches(arguments).Requested;
    const bool ours = OnlyOurArguments(arguments) || !ostravine::ValueSwitchMistake(arguments).empty();
    if ((switches.benchmark || switches.validate || rank) && ours &&
        (rank || (chosen ? std::strcmp(platform, "offscreen") == 0 : !ostravine::HasDisplay()))) {
        ostravine::InitialiseFpuAtStartup();
        ostravine::InitialiseProcessorIdentification();
        const int code = ostravine::RunHeadlessBatch(program, arguments);
        // A write to standard output or error that failed makes any end a failure.
        return ostravine::StandardStreamsHeld(program) ? code : 1;
    }
    const std::string window = WindowProgram();
    execv(window.c_str(), argv);
    std::fprintf(stderr, "%s: cannot start the window program \"%s\": %s\n", program.c_str(), window.c_str(),
                 std::strerror(errno));
    return 1;
}
