// The run sequences of the workbench: one candidate, "Validate All",
// "Benchmark All", "Bench Test", the batch mode and the precise view's short
// runs, written against RunHost and run on the thread that calls them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/BenchmarkRun.h"
#include "benchmark/Schedule.h"
#include "platform/AtomicFile.h"
#include "runs/ExportSwitches.h"
#include "runs/ResultFile.h"
#include "runs/RunHost.h"
#include "validation/Validation.h"

namespace ostravine {

struct RunSettings {
    std::string ValidationFileName;
    std::string BenchmarkFileName;
    // What "Benchmark All" calls first, on the run's thread; throwing ends
    // the run before anything else.
    std::function<void()> RaisePriority;
    // Called on the run's thread before each candidate: the run thread is
    // pinned anew there, so that it leaves a processor that other work has
    // taken since, yet never moves inside a candidate's timed runs.
    std::function<void()> AtCandidateBoundary;
    // How long ControlWordTest's pauses last, given what it asks.
    std::function<int(int milliseconds)> EffectivePause;
    // A batch run prints each failed validation on standard output and the
    // busy notice on standard error, after "ProgramName: ".
    bool Batch = false;
    std::string ProgramName;
    // How long an append waits for a result file's lock that another
    // process holds; its notice goes where the busy notice goes.
    LockWait ResultFileLock;
    // Set from outside (an interrupt of the program) to stop the run as a
    // cancel does; read wherever the cancel is.
    const std::atomic<bool>* Interrupted = nullptr;
};

// How an all-candidate run ended.
enum class RunEnd { Completed, Cancelled };

// What a cancelled run says: "Cancelled: 2 candidates finished: A Double,
// B Single." from the report's lines after the run beside those before it,
// or "Cancelled: no candidate finished."
std::string CancelledNotice(const std::vector<std::string>& linesBefore, const std::vector<std::string>& linesAfter);

// Sets the current candidate of P to item `item` of its list; throws
// MessageError("Invalid Function Number") for an item outside it.
template <class P>
void SelectCandidate(int item);

class Runs {
public:
    Runs(RunHost& host, RunSettings settings);

    // From any thread: the run stops at the next candidate boundary (before
    // the next candidate starts; a validation's pauses end early).
    void RequestCancel() { cancel_ = true; }

    // Each loads the x87 settings selected in the host on the calling thread
    // first.
    // The selected candidate of P, as its Validate and Benchmark buttons run
    // it; a failure of the candidate is its line, never an exception.
    template <class P>
    RunEnd Validate();
    template <class P>
    RunEnd Benchmark();
    // A cancelled all-candidate run keeps every line it finished and
    // appends them as its block, as a finished run would; when it finished
    // no candidate it appends nothing.
    RunEnd ValidateAll();
    RunEnd BenchmarkAll();
    RunEnd BenchTest();
    // "-B" wins over "-V"; then the export files, if any are asked for.
    RunEnd Batch(bool benchmark, const ExportSwitches& exports);
    // The precise view's short runs until every series has `wanted`.
    RunEnd CollectShortRuns(int wanted);
    // The short runs of the candidates of the precisions given (every one
    // when none is), round after round until every step between neighbours
    // is resolved or tied at the least effect or the time budget ends; the
    // ranking table on standard output, then the export files, if any.
    RunEnd Rank(const std::vector<std::string>& precisions, double leastEffect, const ExportSwitches& exports);

    // The lines of the block the last all-candidate run appended.
    const std::vector<std::string>& ResultFileLines() const { return resultFileLines_; }

private:
    class ShownControlWords final : public ControlWordHost {
    public:
        explicit ShownControlWords(Runs& runs) : runs_(runs) {}
        int SelectedPrecisionItem() const override { return precision_; }
        int SelectedRoundingItem() const override { return rounding_; }
        void SelectPrecisionItem(int item) override;
        void SelectRoundingItem(int item) override;
        void Repaint() override {}
        void Pause(int milliseconds) override;
        void Take(int precision, int rounding) {
            precision_ = precision;
            rounding_ = rounding;
        }

    private:
        Runs& runs_;
        int precision_ = 2;
        int rounding_ = 0;
    };

    // Steps of the run, told to the host; Step ends the run with Cancelled
    // at a candidate boundary once a cancel is asked for.
    class CancellingProgress final : public ProgressSink {
    public:
        explicit CancellingProgress(Runs& runs) : runs_(runs) {}
        void Begin(const std::string& title, int steps) override;
        void Step(const std::string& item) override;
        void End() override;
        void EndAllBegun();

    private:
        Runs& runs_;
        int open_ = 0;
    };
    struct Cancelled {};
    // Passes every call on; each step of its own outermost level first runs
    // the next of the selectors, in turn.
    class FollowingProgress final : public ProgressSink {
    public:
        FollowingProgress(ProgressSink& inner, std::vector<std::function<void()>> selectors)
            : inner_(inner), selectors_(std::move(selectors)) {}
        void Begin(const std::string& title, int steps) override;
        void Step(const std::string& item) override;
        void End() override;

    private:
        ProgressSink& inner_;
        std::vector<std::function<void()>> selectors_;
        std::size_t steps_ = 0;
        int depth_ = 0;
    };

    void ApplySelectedSettings();
    template <class P>
    void ValidateSelected();
    template <class P>
    void BenchmarkSelected();
    template <class P>
    std::string SelectedName() const;
    template <class P>
    void Select(int item);
    template <class P, class Step>
    void WalkCandidates(Step step);
    template <class P>
    void RecordInterleaved(const std::vector<CandidateFigures>& figures, std::size_t& next);
    template <class P>
    void RepeatBenchmarks();
    void ValidateAllSteps();
    void BenchmarkAllSteps();
    void BenchTestSteps();
    void CheckCancel();
    bool CancelAsked() const { return cancel_ || (settings_.Interrupted != nullptr && *settings_.Interrupted); }
    void AppendRunToFile(RunKind kind, const std::string& fileName);
    static unsigned long long BlockBytesNeeded();
    void TellIfBusy(const RunQuality& before);
    template <class Steps>
    RunEnd Whole(Steps steps);

    RunHost& host_;
    RunSettings settings_;
    ShownControlWords controlWords_;
    CancellingProgress progress_;
    std::atomic<bool> cancel_{false};
    int finished_ = 0;  // candidates finished by the all-candidate run under way
    std::vector<std::string> resultFileLines_;
};

}  // namespace ostravine
