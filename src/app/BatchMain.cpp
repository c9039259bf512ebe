// The program entry without a window: the batch runs (-B, -V, -C and the
// exports), as the Windows programs offer them until they have a window.
#include <cstdio>
#include <string>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "kernels/CandidateFiles.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/ProgramFile.h"
#include "platform/StandardStreams.h"
#include "platform/Terminal.h"
#include "platform/ThreadPriority.h"
#include "platform/Threads.h"
#include "runs/BatchMode.h"
#include "runs/Caption.h"
#include "runs/CandidateSwitches.h"
#include "runs/ConsoleHost.h"
#include "runs/ExportSwitches.h"
#include "runs/Runs.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"
#include "validation/Validation.h"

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
    InitialiseFpuAtStartup();
    InitialiseProcessorIdentification();
    const std::string program = ProgramName();
    // A write to standard output or error that failed makes any end a failure.
    const auto finish = [&program](int code) { return StandardStreamsHeld(program) ? code : 1; };

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const BatchSwitches switches = ParseBatchSwitches(arguments);
    const ExportSwitches exports = ParseExportSwitches(arguments);
    if (!switches.benchmark && !switches.validate) {
        std::fprintf(stderr,
                     "%s: this program has no window yet and runs only in batch mode: start it with -B (Benchmark "
                     "All) or -V (Validate All), and -C to delete both result files first.\n",
                     program.c_str());
        return finish(1);
    }
    // A batch run with a candidate file that failed runs nothing.
    const std::vector<std::string> failures = LoadCandidateFiles(ParseCandidateFiles(arguments));
    if (!failures.empty()) {
        for (const std::string& failure : failures) std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.c_str());
        return finish(1);
    }
    try {
        SSEAvailable = ProcessorReportsSse();
        CreateBenchmarkDataSets();
        // The 32-bit program writes files of its own, as on Linux.
        const std::string base = ResultFileNameBase(ProcessorFacts, ProcessorTarget) + AbiMarkAfter("_");
        RunSettings settings;
        settings.ValidationFileName = ComposeReportFileName(ReportFileKind::Validation, ProgramVersion(), base);
        settings.BenchmarkFileName = ComposeReportFileName(ReportFileKind::Benchmark, ProgramVersion(), base);
        settings.RaisePriority = [] { RaiseThreadPriorityToHighest(); };
        settings.AtCandidateBoundary = [] { PinCallingThreadToCurrentProcessor(); };
        settings.EffectivePause = [](int) { return 0; };  // nobody sees the groups cycle
        settings.Batch = true;
        settings.ProgramName = program;
        if (switches.clean) DeleteResultFiles(settings.ValidationFileName, settings.BenchmarkFileName);

        ConsoleHost host(StandardErrorIsTerminal());
        Runs runs(host, std::move(settings));
        runs.Batch(switches.benchmark, exports);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.what());
        return finish(1);
    }
    return finish(0);
}
