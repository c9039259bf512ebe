#include "runs/Runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <set>
#include <thread>
#include <type_traits>

#include "benchmark/Ranking.h"
#include "benchmark/ShortRuns.h"
#include "benchmark/Timings.h"
#include "kernels/Precision.h"
#include "kernels/ResultLineText.h"
#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "platform/PerformanceCounter.h"
#include "platform/ProgramFile.h"
#include "platform/StandardStreams.h"
#include "runs/TimingFiles.h"
#include "sysinfo/SystemInfo.h"

namespace ostravine {

template <class P>
void SelectCandidate(int item) {
    if (item < 0 || item >= static_cast<int>(P::Candidates.size())) {
        throw MessageError("Invalid Function Number");
    }
    P::Current() = P::Candidates[static_cast<std::size_t>(item)].Routine;
}

#define OSTRAVINE_SELECT_CANDIDATE_OF(P) template void SelectCandidate<P>(int);
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_SELECT_CANDIDATE_OF)
#undef OSTRAVINE_SELECT_CANDIDATE_OF

// The candidates are those whose lines the run added to the report.
std::string CancelledNotice(const std::vector<std::string>& linesBefore, const std::vector<std::string>& linesAfter) {
    std::multiset<std::string> before(linesBefore.begin(), linesBefore.end());
    std::vector<std::string> finished;
    for (const std::string& line : linesAfter) {
        const auto found = before.find(line);
        if (found != before.end()) {
            before.erase(found);
            continue;
        }
        std::string name = NameField(line) + " " + PrecisionField(line);
        const auto first = name.find_first_not_of(' ');
        name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') + 1 - first);
        if (std::find(finished.begin(), finished.end(), name) == finished.end()) finished.push_back(name);
    }
    if (finished.empty()) return "Cancelled: no candidate finished.";
    std::string names;
    for (const std::string& name : finished) names += (names.empty() ? "" : ", ") + name;
    const std::string count =
        finished.size() == 1 ? std::string("1 candidate") : std::to_string(finished.size()) + " candidates";
    return "Cancelled: " + count + " finished: " + names + ".";
}

Runs::Runs(RunHost& host, RunSettings settings)
    : host_(host), settings_(std::move(settings)), controlWords_(*this), progress_(*this) {
    if (!settings_.RaisePriority) settings_.RaisePriority = [] {};
    if (!settings_.AtCandidateBoundary) settings_.AtCandidateBoundary = [] {};
    if (!settings_.EffectivePause) settings_.EffectivePause = [](int milliseconds) { return milliseconds; };
}

// ---- The x87 settings on the run's thread ----

void Runs::ApplySelectedSettings() {
    const int precision = std::clamp(host_.SelectedPrecisionItem(), 0, PrecisionItemCount - 1);
    const int rounding = std::clamp(host_.SelectedRoundingItem(), 0, RoundingItemCount - 1);
    controlWords_.Take(precision, rounding);
    // The control word is the thread's own: the window's handlers set the
    // window thread's, and this one must match the items they show.
    LoadCleanState(SettingsWord(PrecisionControlOfItem[precision], static_cast<std::uint8_t>(rounding)));
}

void Runs::ShownControlWords::SelectPrecisionItem(int item) {
    if (item == precision_) return;
    precision_ = item;
    SetPrecisionControl(PrecisionControlOfItem[item]);
    runs_.host_.ShowSettings(precision_, rounding_);
}

void Runs::ShownControlWords::SelectRoundingItem(int item) {
    if (item == rounding_) return;
    rounding_ = item;
    SetRoundingControl(static_cast<std::uint8_t>(item));
    runs_.host_.ShowSettings(precision_, rounding_);
}

// The pause lets a watcher see the combination; a cancel need not wait for it.
void Runs::ShownControlWords::Pause(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(runs_.settings_.EffectivePause(milliseconds));
    while (!runs_.CancelAsked() && Clock::now() < end) {
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(10), end - Clock::now()));
    }
}

// ---- Progress and cancel ----

void Runs::CancellingProgress::Begin(const std::string& title, int steps) {
    ++open_;
    runs_.host_.Progress().Begin(title, steps);
}

void Runs::CancellingProgress::Step(const std::string& item) {
    runs_.CheckCancel();
    runs_.settings_.AtCandidateBoundary();
    runs_.host_.Progress().Step(item);
}

void Runs::CancellingProgress::End() {
    if (open_ == 0) return;
    --open_;
    runs_.host_.Progress().End();
}

void Runs::CancellingProgress::EndAllBegun() {
    while (open_ > 0) End();
}

void Runs::FollowingProgress::Begin(const std::string& title, int steps) {
    inner_.Begin(title, steps);
    ++depth_;
}

void Runs::FollowingProgress::Step(const std::string& item) {
    // Before the step, which may end the run: the group shows the candidate
    // whose turn comes.
    if (depth_ == 1 && !selectors_.empty()) selectors_[steps_++ % selectors_.size()]();
    inner_.Step(item);
}

void Runs::FollowingProgress::End() {
    inner_.End();
    --depth_;
}

void Runs::CheckCancel() {
    if (CancelAsked()) throw Cancelled{};
}

template <class Steps>
RunEnd Runs::Whole(Steps steps) {
    ApplySelectedSettings();
    try {
        steps();
    } catch (const Cancelled&) {
        progress_.EndAllBegun();
        return RunEnd::Cancelled;
    } catch (...) {
        progress_.EndAllBegun();
        throw;
    }
    return RunEnd::Completed;
}

// ---- One candidate ----

template <class P>
std::string Runs::SelectedName() const {
    const int item = host_.SelectedItem(P::Word);
    if (item < 0 || item >= static_cast<int>(P::Candidates.size())) return std::string();
    return P::Candidates[static_cast<std::size_t>(item)].ItemText;
}

template <class P>
void Runs::Select(int item) {
    SelectCandidate<P>(item);
    host_.SelectItem(P::Word, item);
}

template <class P>
void Runs::ValidateSelected() {
    std::string name;
    char digit = AddressDigit(P::Current());
    ValidationVerdict verdict;
    // Whatever ends the validation early, the candidate still gets its line.
    try {
        host_.ShowValidation(ValidationShown::Running);
        name = SelectedName<P>();
        digit = AddressDigit(P::Current());
        verdict = ValidateCurrentCandidate<P>(controlWords_);
    } catch (const std::exception& failure) {
        verdict = {false, failure.what(), {}};
    } catch (...) {
        verdict = {false, "unknown exception", {}};
    }
    host_.ShowValidation(verdict.passed ? ValidationShown::Passed : ValidationShown::Failed);
    const std::string line = ValidationResultLine::Of<P>(name, digit, verdict.passed).Text();
    host_.Report().Add(line, verdict.reason);
    if (!verdict.passed && settings_.Batch) {
        // One line per failure for whoever runs the batch.
        WriteStandardOutput(line + "\t" + verdict.reason + "\n");
    }
}

template <class P>
void Runs::BenchmarkSelected() {
    BenchmarkCurrentCandidate<P>(SelectedName<P>(), host_.Report(), host_,
                                 [this](const std::string& runtime) { host_.ShowRuntime(runtime); });
}

template <class P>
RunEnd Runs::Validate() {
    return Whole([this] { ValidateSelected<P>(); });
}

template <class P>
RunEnd Runs::Benchmark() {
    return Whole([this] { BenchmarkSelected<P>(); });
}

#define OSTRAVINE_RUNS_OF(P)             \
    template RunEnd Runs::Validate<P>(); \
    template RunEnd Runs::Benchmark<P>();
OSTRAVINE_FOR_EACH_PRECISION(OSTRAVINE_RUNS_OF)
#undef OSTRAVINE_RUNS_OF

// ---- Every candidate ----

template <class P, class Step>
void Runs::WalkCandidates(Step step) {
    for (int i = 0; i < static_cast<int>(P::Candidates.size()); ++i) {
        CheckCancel();
        Select<P>(i);
        progress_.Step(std::string(P::Word) + " " + SelectedName<P>());
        step();
        ++finished_;
    }
}

// The figures of the interleaved schedule reach the report as the drivers
// would add them: item by item, each selected first.
template <class P>
void Runs::RecordInterleaved(const std::vector<CandidateFigures>& figures, std::size_t& next) {
    for (int i = 0; i < static_cast<int>(P::Candidates.size()); ++i) {
        Select<P>(i);
        RecordFigures<P>(SelectedName<P>(), figures.at(next++), host_.Report(), host_,
                         [this](const std::string& runtime) { host_.ShowRuntime(runtime); });
        ++finished_;
    }
}

RunEnd Runs::ValidateAll() {
    return Whole([this] { ValidateAllSteps(); });
}

// Room for a block of every candidate: two header lines and a line each,
// with a margin for long names.
unsigned long long Runs::BlockBytesNeeded() {
    unsigned long long candidates = 0;
    ForEachPrecision([&candidates]<class P>(std::type_identity<P>) { candidates += P::Candidates.size(); });
    return 2048 + 256 * candidates;
}

void Runs::ValidateAllSteps() {
    // A file the block could never go to ends the run before it starts,
    // with the words the append would use.
    RequireAppendable(settings_.ValidationFileName, BlockBytesNeeded());
    finished_ = 0;
    try {
        int candidates = 0;
        ForEachPrecision(
            [&candidates]<class P>(std::type_identity<P>) { candidates += static_cast<int>(P::Candidates.size()); });
        progress_.Begin("Validate All", candidates);
        ForEachPrecision(
            [this]<class P>(std::type_identity<P>) { WalkCandidates<P>([this] { ValidateSelected<P>(); }); });
        progress_.End();
    } catch (const Cancelled&) {
        progress_.EndAllBegun();
        // Finished verdicts are verdicts: the file is their only record
        // besides the pane.
        if (finished_ > 0) AppendRunToFile(RunKind::Validation, settings_.ValidationFileName);
        throw;
    }
    AppendRunToFile(RunKind::Validation, settings_.ValidationFileName);
}

RunEnd Runs::BenchmarkAll() {
    return Whole([this] { BenchmarkAllSteps(); });
}

// A cancel inside the interleaved schedule leaves no candidate finished:
// every one still lacks its later rounds. Nothing reaches the report or the
// file, and the earlier rounds are not logged.
void Runs::BenchmarkAllSteps() {
    RequireAppendable(settings_.BenchmarkFileName, BlockBytesNeeded());
    settings_.RaisePriority();
    const RunQuality before = BenchmarkRunQuality();
    // The groups follow the candidate at hand, as in "Validate All": the
    // schedule steps round by round through the candidates in list order.
    std::vector<std::function<void()>> selectors;
    ForEachPrecision([this, &selectors]<class P>(std::type_identity<P>) {
        for (int i = 0; i < static_cast<int>(P::Candidates.size()); ++i)
            selectors.push_back([this, i] { Select<P>(i); });
    });
    FollowingProgress following(progress_, std::move(selectors));
    const std::vector<CandidateFigures> figures =
        RunInterleaved(AllCandidates(), SystemPerformanceCounter(), BenchmarkRunQuality(), Timings(), following);
    finished_ = 0;
    std::size_t next = 0;
    ForEachPrecision([this, &figures, &next]<class P>(std::type_identity<P>) { RecordInterleaved<P>(figures, next); });
    AppendRunToFile(RunKind::Benchmark, settings_.BenchmarkFileName);
    TellIfBusy(before);
}

// Each candidate in turn as the chosen one, after a pass over all of them.
template <class P>
void Runs::RepeatBenchmarks() {
    const int count = static_cast<int>(P::Candidates.size());
    for (int chosen = 0; chosen < count; ++chosen) {
        WalkCandidates<P>([this] { BenchmarkSelected<P>(); });
        CheckCancel();
        Select<P>(chosen);
        progress_.Step(std::string(P::Word) + " " + SelectedName<P>() + " again");
        BenchmarkSelected<P>();
    }
}

RunEnd Runs::BenchTest() {
    return Whole([this] { BenchTestSteps(); });
}

void Runs::BenchTestSteps() {
    const RunQuality before = BenchmarkRunQuality();
    int steps = 1;  // "Benchmark All"
    ForEachPrecision([&steps]<class P>(std::type_identity<P>) {
        const int n = static_cast<int>(P::Candidates.size());
        steps += 1 + n * (n + 1);
    });
    progress_.Begin("Bench Test", steps);
    ForEachPrecision([this]<class P>(std::type_identity<P>) {
        progress_.Step(std::string(P::Word) + " " + SelectedName<P>());
        BenchmarkSelected<P>();
    });
    progress_.Step("Benchmark All");
    BenchmarkAllSteps();
    // The repeats go through the list backwards, Single first.
    for (std::size_t i = PrecisionWords.size(); i-- > 0;) {
        WithPrecisionOfWord(PrecisionWords[i], [this]<class P>(std::type_identity<P>) { RepeatBenchmarks<P>(); });
    }
    progress_.End();
    TellIfBusy(before);
}

RunEnd Runs::Batch(bool benchmark, const ExportSwitches& exports) {
    return Whole([this, benchmark, &exports] {
        if (benchmark) {
            BenchmarkAllSteps();
        } else {
            ValidateAllSteps();
        }
        if (exports.Any()) {
            const RunQuality before = BenchmarkRunQuality();
            ostravine::CollectShortRuns(Timings(), SystemPerformanceCounter(), BenchmarkRunQuality(), progress_);
            TellIfBusy(before);
            WriteTimingFiles(Timings(), exports.json, exports.csv);
        }
    });
}

RunEnd Runs::CollectShortRuns(int wanted) {
    return Whole([this, wanted] {
        const RunQuality before = BenchmarkRunQuality();
        ostravine::CollectShortRuns(Timings(), SystemPerformanceCounter(), BenchmarkRunQuality(), progress_, wanted);
        TellIfBusy(before);
    });
}

RunEnd Runs::Rank(const std::vector<std::string>& precisions, double leastEffect, const ExportSwitches& exports) {
    return Whole([this, &precisions, leastEffect, &exports] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        const auto seconds = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        settings_.RaisePriority();
        const RunQuality before = BenchmarkRunQuality();
        TimingLog& log = Timings();
        for (const ScheduledCandidate& candidate : AllCandidates()) {
            if (precisions.empty() ||
                std::find(precisions.begin(), precisions.end(), candidate.Precision) != precisions.end()) {
                log.Remember(TimedCandidate{candidate.Precision, candidate.Name, candidate.Run, candidate.Extent});
            }
        }
        RankingRun run;
        PreciseReport report;
        for (int wanted = RankFirstRounds;; wanted += RankMoreRounds) {
            ostravine::CollectShortRuns(log, SystemPerformanceCounter(), BenchmarkRunQuality(), progress_, wanted);
            report = ComputePreciseReport(log, leastEffect);
            if (RankingSettled(report)) break;
            // Another batch of rounds, at the pace of those so far, must fit.
            const double batch = seconds() / std::max(1, report.Rounds) * RankMoreRounds;
            if (seconds() + batch > RankBudgetSeconds) {
                run.BudgetEnded = true;
                break;
            }
        }
        run.Seconds = seconds();
        TellIfBusy(before);
        WriteStandardOutput(RankingTable(report, run));
        if (exports.Any()) WriteTimingFiles(log, exports.json, exports.csv, leastEffect);
    });
}

void Runs::TellIfBusy(const RunQuality& before) {
    const std::string notice = BusyNotice(before, BenchmarkRunQuality());
    if (notice.empty()) return;
    host_.ShowNotice(notice);
    if (settings_.Batch) {
        WriteStandardError(settings_.ProgramName + ": " + notice + "\n");
    }
}

void Runs::AppendRunToFile(RunKind kind, const std::string& fileName) {
    resultFileLines_.clear();
    const std::string header1 =
        ResultHeaderLine1(kind, ShortDateNow(), LongTimeNow(), ProgramFileName(), ProgramVersion(), BuildSettings());
    const std::string header2 = ResultHeaderLine2(OsDescription(), ProcessorDescription(), FeatureList());
    LockWait wait = settings_.ResultFileLock;
    bool told = false;
    wait.Notice = [this, &told](const std::string& notice) {
        told = true;
        // Said on standard error by the window too: a run that hangs at
        // its end is what a user looks into from a terminal.
        host_.ShowNotice(notice);
        WriteStandardError(settings_.ProgramName + ": " + notice + "\n");
    };
    resultFileLines_ = AppendRunToResultFile(fileName, header1, header2, host_.Report().AllLines(), wait);
    if (told) host_.ShowNotice(std::string());  // the wait is over
}

}  // namespace ostravine
