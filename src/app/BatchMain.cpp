// The program entry without a window: the batch runs (-B, -V, -C and the
// exports), as the Windows programs offer them until they have a window.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Fpu.h"
#include "platform/Interrupts.h"
#include "platform/ProgramFile.h"
#include "platform/StandardStreams.h"
#include "runs/BatchMode.h"
#include "runs/HeadlessBatch.h"
#include "runs/RankSwitches.h"
#include "sysinfo/ProgramHelp.h"
#include "sysinfo/VelotrixCPUID.h"

namespace {

// The file name without its folder and extension, as messages name the program.
std::string ProgramName() {
    std::string name = ostravine::ProgramFileName();
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ostravine;
    PrepareStandardStreams();
    if (const int answered = AnswerInformationRequest(argc, argv, false); answered >= 0) return answered;
    // As early as can be: an interrupt before the run starts still ends it
    // with the words of one that came during it, not silently.
    CatchInterrupts();
    EndWithMessageOnTermination(argc > 0 ? argv[0] : "ostravine");  // until the name is known
    InitialiseFpuAtStartup();
    InitialiseProcessorIdentification();
    const std::string program = ProgramName();
    EndWithMessageOnTermination(program.c_str());
    // A write to standard output or error that failed makes any end a failure.
    const auto finish = [&program](int code) { return StandardStreamsHeld(program) ? code : 1; };

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const BatchSwitches switches = ParseBatchSwitches(arguments);
    if (!switches.benchmark && !switches.validate && !ParseRankSwitches(arguments).Requested) {
        std::fprintf(stderr,
                     "%s: this program has no window yet and runs only in batch mode: start it with -B (Benchmark "
                     "All) or -V (Validate All), and -C to delete both result files first.\n",
                     program.c_str());
        return finish(1);
    }
    return finish(RunHeadlessBatch(program, arguments));
}
