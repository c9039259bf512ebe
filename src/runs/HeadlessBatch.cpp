// The batch runs without a window, and the end of a program that met an uncaught exception.
#include "runs/HeadlessBatch.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "benchmark/BenchmarkData.h"
#include "benchmark/Ranking.h"
#include "kernels/CandidateFiles.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Interrupts.h"
#include "platform/Terminal.h"
#include "platform/ThreadPriority.h"
#include "platform/Threads.h"
#include "runs/BatchMode.h"
#include "runs/Caption.h"
#include "runs/CandidateSwitches.h"
#include "runs/ConsoleHost.h"
#include "runs/ExportSwitches.h"
#include "runs/RankSwitches.h"
#include "runs/Runs.h"
#include "sysinfo/SystemInfo.h"
#include "sysinfo/VelotrixCPUID.h"
#include "validation/Validation.h"

namespace ostravine {

namespace {

// Set once at start, before anything can fail; the terminate handler reads it.
char TerminatingProgram[256] = "ostravine";

// An exception as the user reads it: the library's "std::bad_alloc" says
// nothing to someone who set a memory limit.
std::string Described(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "Not enough memory for the run (" + std::string(failure.what()) + ")";
    }
    return failure.what();
}

[[noreturn]] void EndAfterUncaughtException() {
    // No allocation here: the handler may run because memory ran out.
    const char* what = "an exception of unknown kind";
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            what = "Not enough memory for the run (std::bad_alloc)";
        } catch (const std::exception& failure) {
            what = failure.what();
        } catch (...) {
        }
    } else {
        what = "the program was ended without an exception to report";
    }
    std::fprintf(stderr, "%s: %s\n", TerminatingProgram, what);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

void EndWithMessageOnTermination(const char* program) {
    for (const char* c = program; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') program = c + 1;
    }
    std::snprintf(TerminatingProgram, sizeof TerminatingProgram, "%s", program);
    std::set_terminate(EndAfterUncaughtException);
}

int RunHeadlessBatch(const std::string& program, const std::vector<std::string>& arguments) {
    try {
        if (const std::string mistake = ValueSwitchMistake(arguments); !mistake.empty()) {
            std::fprintf(stderr, "%s: %s\n", program.c_str(), mistake.c_str());
            return 1;
        }
        const BatchSwitches switches = ParseBatchSwitches(arguments);
        const ExportSwitches exports = ParseExportSwitches(arguments);
        const RankSwitches rank = ParseRankSwitches(arguments);
        if (!rank.Problem.empty()) throw MessageError(rank.Problem);
        const std::vector<std::string> candidateFiles = ParseCandidateFiles(arguments);
        // The 32-bit program writes files of its own.
        const std::string base = ResultFileNameBase(ProcessorFacts, ProcessorTarget) + AbiMarkAfter("_");
        RunSettings settings;
        settings.ValidationFileName = ComposeReportFileName(ReportFileKind::Validation, ProgramVersion(), base);
        settings.BenchmarkFileName = ComposeReportFileName(ReportFileKind::Benchmark, ProgramVersion(), base);
        // An export that could not be written, or would replace what the
        // run reads or keeps, is refused before anything runs.
        RequireExportTargets(
            exports, FilesAnExportSpares(settings.ValidationFileName, settings.BenchmarkFileName, candidateFiles));
        // From here an interrupt stops the run as a cancel would.
        CatchInterrupts();
        settings.Interrupted = &InterruptRequested();
        // A batch run with a candidate file that failed runs nothing.
        const std::vector<std::string> failures = LoadCandidateFiles(candidateFiles);
        if (!failures.empty()) {
            for (const std::string& failure : failures)
                std::fprintf(stderr, "%s: %s\n", program.c_str(), failure.c_str());
            return 1;
        }
        SSEAvailable = ProcessorReportsSse();
        CreateBenchmarkDataSets();
        settings.RaisePriority = [] { RaiseThreadPriorityToHighest(); };
        settings.AtCandidateBoundary = [] { PinCallingThreadToCurrentProcessor(); };
        settings.EffectivePause = [](int) { return 0; };  // nobody sees the groups cycle
        settings.Batch = true;
        settings.ProgramName = program;
        if (switches.clean) DeleteResultFiles(settings.ValidationFileName, settings.BenchmarkFileName);

        ConsoleHost host(StandardErrorIsTerminal());
        Runs runs(host, std::move(settings));
        const RunEnd end =
            rank.Requested
                ? runs.Rank(rank.Precisions, rank.LeastEffect > 0 ? rank.LeastEffect : RankLeastEffectCycles, exports)
                : runs.Batch(switches.benchmark, exports);
        if (InterruptRequested()) EndInterruptedRun(program, end, host.Report().AllLines());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), Described(failure).c_str());
        if (InterruptRequested()) EndAsInterrupted();
        return 1;
    }
    return 0;
}

void EndInterruptedRun(const std::string& program, RunEnd end, const std::vector<std::string>& reportLines) {
    // The run kept its finished lines as a cancelled one does, in the
    // cancel's words; a run that had finished before it looked says so.
    const std::string kept = end == RunEnd::Cancelled ? CancelledNotice({}, reportLines) : "the run had finished.";
    std::fprintf(stderr, "%s: Interrupted by %s. %s\n", program.c_str(), InterruptName().c_str(), kept.c_str());
    EndAsInterrupted();
}

}  // namespace ostravine
