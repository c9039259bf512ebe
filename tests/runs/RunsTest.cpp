// The run sequences against a plain host: lines, what is shown, the x87
// settings on the run's thread, cancel at a candidate boundary, the hand-over
// to the window's thread and the run thread itself.
#include <gtest/gtest.h>

#include "TestSystem.h"

#include <algorithm>
#include <memory>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "TemporaryFolder.h"
#include "TestKernels.h"
#include "benchmark/BenchmarkData.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"
#include "runs/RunThread.h"
#include "runs/Runs.h"
#include "runs/ThreadedHost.h"

namespace ostravine {
namespace {

namespace fs = std::filesystem;

class PlainReport final : public RunReport {
public:
    void Clear() override { lines.clear(), details.clear(); }
    void Add(const std::string& line) override { Add(line, std::string()); }
    void Add(const std::string& line, const std::string& detail) override {
        lines.push_back(line);
        details.push_back(detail);
    }
    int Count() const override { return static_cast<int>(lines.size()); }
    std::string Line(int index) const override { return lines.at(static_cast<std::size_t>(index)); }
    void Exchange(int i, int j) override {
        std::swap(lines.at(i), lines.at(j));
        std::swap(details.at(i), details.at(j));
    }
    void Delete(int index) override {
        lines.erase(lines.begin() + index);
        details.erase(details.begin() + index);
    }
    std::vector<std::string> lines;
    std::vector<std::string> details;
};

// The window as plain data; onStep runs as each step is told.
class PlainHost final : public RunHost, public ProgressSink {
public:
    RunReport& Report() override { return report; }
    ProgressSink& Progress() override { return *this; }
    void Begin(const std::string& title, int) override { begun.push_back(title), ++open; }
    void Step(const std::string& item) override {
        steps.push_back(item);
        if (onStep) onStep(item);
    }
    void End() override { --open; }
    int SelectedItem(const std::string& word) const override { return items.at(word); }
    void SelectItem(const std::string& word, int item) override {
        items.at(word) = item;
        selected.push_back(word + " " + std::to_string(item));
    }
    int SelectedPrecisionItem() const override { return precisionItem; }
    int SelectedRoundingItem() const override { return roundingItem; }
    void ShowSettings(int p, int r) override {
        precisionItem = p, roundingItem = r;
        settingsShown.insert({p, r});
    }
    void ShowValidation(ValidationShown shown) override { validationShown.push_back(shown); }
    void ShowRuntime(const std::string& text) override { runtime = text; }
    void ShowNotice(const std::string& text) override { notice = text; }
    void SetText(SpreadEdit edit, const std::string& text) override { spreads[edit] = text; }
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}

    PlainReport report;
    std::map<std::string, int> items{{"Extended", 0}, {"Double", 0}, {"Single", 0}};
    int precisionItem = 2;
    int roundingItem = 0;
    std::vector<std::string> begun, steps, selected;
    int open = 0;
    std::function<void(const std::string&)> onStep;
    std::set<std::pair<int, int>> settingsShown;
    std::vector<ValidationShown> validationShown;
    std::string runtime, notice;
    std::map<SpreadEdit, std::string> spreads;
};

class RunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = test::MakeTemporaryFolder("runs");
        settings_.ValidationFileName = (folder_ / "validation.txt").string();
        settings_.BenchmarkFileName = (folder_ / "benchmark.txt").string();
        settings_.EffectivePause = [](int) { return 0; };
        settings_.RaisePriority = [this] { ++priorityRaised_; };
        CreateBenchmarkDataSets();
        SelectCandidate<ExtendedPrecision>(0);
        SelectCandidate<DoublePrecision>(0);
        SelectCandidate<SinglePrecision>(0);
    }
    void TearDown() override {
        LoadCleanState(StartupControlWord);
        test::RemoveTemporaryFolder(folder_);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    fs::path folder_;
    RunSettings settings_;
    int priorityRaised_ = 0;
    PlainHost host_;
};

std::string Name(const std::string& line) { return line.substr(0, line.find('\t')); }

// The selected item names the line; the settings the host shows are those
// applied on the calling thread, and ControlWordTest shows every combination.
TEST_F(RunsTest, ValidatingTheSelectedCandidateUnderTheSelectedSettings) {
    host_.items["Single"] = 1;
    SelectCandidate<SinglePrecision>(1);
    host_.precisionItem = 0;  // "Single"
    host_.roundingItem = 1;   // "rmDown"
    LoadCleanState(StartupControlWord);
    Runs runs(host_, settings_);
    EXPECT_EQ(runs.Validate<SinglePrecision>(), RunEnd::Completed);

    ASSERT_EQ(host_.report.lines.size(), 1u);
    const std::string item = SinglePrecision::Candidates[1].ItemText;
    EXPECT_EQ(host_.report.lines[0],
              item + "\tSingle\t" + AddressDigit(SinglePrecision::Candidates[1].Routine) + "\tPassed");
    EXPECT_EQ(host_.validationShown, (std::vector{ValidationShown::Running, ValidationShown::Passed}));
    EXPECT_EQ(host_.settingsShown.size(), 12u);
    EXPECT_EQ(std::pair(host_.precisionItem, host_.roundingItem), std::pair(0, 1));
    EXPECT_EQ(ReadControlWord() & 0x0F00, SettingsWord(0, 1) & 0x0F00);
}

// A failed validation keeps its reason with the line; a batch run also
// prints the line and the reason on standard output, an interactive one does not.
TEST_F(RunsTest, AFailedValidationCarriesItsReasonAndABatchPrintsIt) {
    for (const bool batch : {false, true}) {
        host_.report.Clear();
        settings_.Batch = batch;
        Runs runs(host_, settings_);
        DoublePrecision::Current() = &TestSwapped_Double;
        testing::internal::CaptureStdout();
        runs.Validate<DoublePrecision>();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(host_.report.lines.size(), 1u);
        const std::string& line = host_.report.lines[0];
        EXPECT_EQ(line, std::string(DoublePrecision::Candidates[0].ItemText) + "\tDouble\t" +
                            AddressDigit(&TestSwapped_Double) + "\tFailed");
        EXPECT_FALSE(host_.report.details[0].empty());
        EXPECT_EQ(host_.validationShown.back(), ValidationShown::Failed);
        EXPECT_EQ(printed, batch ? line + "\t" + host_.report.details[0] + "\n" : std::string()) << batch;
    }
}

// Cancel asked for while a candidate runs stops the run before the next one:
// the report holds the finished lines, and so does the block.
TEST_F(RunsTest, ValidateAllCancelledDuringItsFirstCandidateKeepsThatLineInReportAndFile) {
    host_.report.Add("an earlier line");
    int boundaries = 0;
    settings_.AtCandidateBoundary = [&boundaries] { ++boundaries; };
    Runs runs(host_, settings_);
    host_.onStep = [&runs](const std::string&) { runs.RequestCancel(); };
    EXPECT_EQ(runs.ValidateAll(), RunEnd::Cancelled);

    const std::string first = ExtendedPrecision::Candidates[0].ItemText;
    ASSERT_EQ(host_.report.lines.size(), 2u);
    EXPECT_EQ(Name(host_.report.lines[1]), first);
    EXPECT_EQ(host_.steps, std::vector<std::string>{"Extended " + first});
    EXPECT_EQ(boundaries, 1);
    EXPECT_EQ(host_.open, 0);
    const std::vector<std::string> block = runs.ResultFileLines();
    ASSERT_EQ(block.size(), 5u);
    EXPECT_EQ(block[2], "an earlier line");
    EXPECT_EQ(block[3], host_.report.lines[1]);
    std::string written;
    for (const std::string& line : block) written += line + "\r\n";
    EXPECT_EQ(Read(settings_.ValidationFileName), written);
}

// A cancel that comes before any candidate has finished leaves the report
// and the files as they were, whichever run it stops.
TEST_F(RunsTest, ACancelBeforeAnyCandidateFinishesLeavesReportAndFilesAlone) {
    const struct {
        const char* run;
        RunEnd (Runs::*start)();
    } cases[] = {
        {"Validate All", &Runs::ValidateAll}, {"Benchmark All", &Runs::BenchmarkAll}, {"Bench Test", &Runs::BenchTest}};
    for (const auto& c : cases) {
        PlainHost host;
        Runs runs(host, settings_);
        runs.RequestCancel();
        EXPECT_EQ((runs.*c.start)(), RunEnd::Cancelled) << c.run;
        EXPECT_TRUE(host.report.lines.empty()) << c.run;
        EXPECT_TRUE(host.steps.empty()) << c.run;
        EXPECT_EQ(host.open, 0) << c.run;
        EXPECT_TRUE(runs.ResultFileLines().empty()) << c.run;
    }
    EXPECT_FALSE(fs::exists(settings_.ValidationFileName));
    EXPECT_FALSE(fs::exists(settings_.BenchmarkFileName));
}

// Inside the interleaved schedule no candidate is finished before the last
// round: a cancel there adds nothing; Bench Test keeps what it finished before.
TEST_F(RunsTest, BenchTestCancelledInsideItsBenchmarkAllKeepsItsFirstThreeLinesAndWritesNoBlock) {
    Runs runs(host_, settings_);
    host_.onStep = [&runs](const std::string& item) {
        if (item.find("round") != std::string::npos) runs.RequestCancel();
    };
    EXPECT_EQ(runs.BenchTest(), RunEnd::Cancelled);
    EXPECT_EQ(host_.report.lines.size(), 3u);
    EXPECT_EQ(priorityRaised_, 1);
    EXPECT_EQ(host_.open, 0);
    EXPECT_FALSE(fs::exists(settings_.BenchmarkFileName));
    EXPECT_FALSE(host_.runtime.empty());
}

// A name that is no regular file ends the run before it starts.
TEST_F(RunsTest, AFolderWhereTheResultFileGoesEndsTheRunBeforeAnyCandidate) {
    fs::create_directory(settings_.ValidationFileName);
    Runs runs(host_, settings_);
    EXPECT_THROW(runs.ValidateAll(), MessageError);
    EXPECT_TRUE(host_.steps.empty());
    EXPECT_EQ(host_.open, 0);
}

// Whatever can be known about the result file without writing ends the run
// before it starts, in the words the append after it would use.
TEST_F(RunsTest, AResultFileThatCannotTakeTheBlockEndsEitherRunBeforeAnyCandidate) {
    std::ofstream(folder_ / "plain.txt") << "x";
    for (const fs::path& file : {folder_ / "absent" / "result.txt", folder_ / "plain.txt" / "result.txt"}) {
        std::string after = "no error";
        try {
            AppendRunToResultFile(file.string(), "H1", "H2", {});
        } catch (const MessageError& error) {
            after = error.what();
        }
        EXPECT_EQ(after.rfind("Cannot write \"" + file.string() + "\": ", 0), 0u) << after;
        for (const bool benchmark : {false, true}) {
            PlainHost host;
            RunSettings settings = settings_;
            (benchmark ? settings.BenchmarkFileName : settings.ValidationFileName) = file.string();
            Runs runs(host, settings);
            std::string before = "no error";
            try {
                benchmark ? runs.BenchmarkAll() : runs.ValidateAll();
            } catch (const MessageError& error) {
                before = error.what();
            }
            EXPECT_EQ(before, after) << file;
            EXPECT_TRUE(host.steps.empty()) << file;
            EXPECT_EQ(priorityRaised_, 0) << "the timed part never began";
        }
    }
}

// A lock that another process holds on the result file is said where the
// busy notice goes; past the bound the run ends with the block kept beside.
TEST_F(RunsTest, AHeldLockIsSaidAndTheBlockKeptWhenTheWaitGivesUp) {
    std::ofstream(settings_.ValidationFileName, std::ios::binary) << "earlier\r\n";
    std::string message = "no error";
    {
        const std::unique_ptr<test::HeldFileLock> held = test::HoldFileLock(settings_.ValidationFileName);
        ASSERT_TRUE(held);
        settings_.ResultFileLock.NoticeAfterSeconds = 0.05;
        settings_.ResultFileLock.GiveUpAfterSeconds = 0.3;
        Runs runs(host_, settings_);
        host_.onStep = [&runs](const std::string&) { runs.RequestCancel(); };  // one candidate is enough
        try {
            runs.ValidateAll();
        } catch (const LockNotTaken& error) {
            message = error.what();
        }
    }
    const std::string side = settings_.ValidationFileName + ".unappended-" + std::to_string(test::ProcessNumber());
    EXPECT_EQ(message, "Cannot write \"" + settings_.ValidationFileName + "\": its lock was held by " +
                           test::HolderOfLocksHeldHere() + " for 0.3 s; the block is in \"" + side + "\"");
    EXPECT_EQ(host_.notice, "Waiting for \"" + settings_.ValidationFileName + "\": its lock is held by " +
                                test::HolderOfLocksHeldHere());
    EXPECT_EQ(Read(settings_.ValidationFileName), "earlier\r\n");
    ASSERT_EQ(host_.report.lines.size(), 1u);
    EXPECT_NE(Read(side).find("\r\n" + host_.report.lines[0] + "\r\n\r\n"), std::string::npos) << Read(side);
}

// Changes reach the window only when its thread takes them, in the order
// made; what the run reads it has from the start and from its own changes.
TEST(ThreadedHostTest, ChangesArePostedInOrderAndReadsNeverReachTheWindow) {
    PlainHost window;
    window.report.Add("kept", "a detail");
    window.items["Double"] = 2;
    window.precisionItem = 1;
    std::deque<std::function<void()>> queue;
    ThreadedHost host(window, [&queue](std::function<void()> work) { queue.push_back(std::move(work)); });
    window.items["Double"] = 3;  // the window cannot change during a run; a read must not see it

    std::thread([&host] {
        host.Report().Add("b", "why");
        host.Report().Add("a");
        host.Report().Exchange(1, 2);
        host.Report().Delete(0);
        host.SelectItem("Single", 1);
        host.ShowSettings(0, 3);
        host.Progress().Begin("Validate All", 2);
        host.Progress().Step("Single x");
        host.Progress().End();
        host.ShowValidation(ValidationShown::Failed);
        host.ShowRuntime("22");
        host.SetText(SpreadEdit::Bench1, "1");
    }).join();
    EXPECT_EQ(host.Report().AllLines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(host.SelectedItem("Double"), 2);
    EXPECT_EQ(host.SelectedItem("Single"), 1);
    EXPECT_EQ(std::pair(host.SelectedPrecisionItem(), host.SelectedRoundingItem()), std::pair(0, 3));
    EXPECT_EQ(window.report.lines, std::vector<std::string>{"kept"});
    EXPECT_TRUE(window.steps.empty());

    while (!queue.empty()) {
        queue.front()();
        queue.pop_front();
    }
    EXPECT_EQ(window.report.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(window.report.details, (std::vector<std::string>{"", "why"}));
    EXPECT_EQ(window.items["Single"], 1);
    EXPECT_EQ(std::pair(window.precisionItem, window.roundingItem), std::pair(0, 3));
    EXPECT_EQ(window.begun, std::vector<std::string>{"Validate All"});
    EXPECT_EQ(window.steps, std::vector<std::string>{"Single x"});
    EXPECT_EQ(window.open, 0);
    EXPECT_EQ(window.validationShown, std::vector{ValidationShown::Failed});
    EXPECT_EQ(window.runtime, "22");
    EXPECT_EQ(window.spreads[SpreadEdit::Bench1], "1");
}

// Runs go on one thread, pinned, one at a time; the caller's x87 settings
// are not the run's.
TEST(RunThreadTest, RunsOneAtATimeOnItsPinnedThreadUnderItsOwnSettings) {
    LoadCleanState(StartupControlWord);
    RunThread thread;
    std::atomic<bool> release{false};
    std::atomic<int> ranOn{-1};
    std::thread::id runId;
    std::uint16_t runWord = 0;
    ASSERT_TRUE(thread.Start([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ranOn = static_cast<int>(test::CurrentProcessor());
        runId = std::this_thread::get_id();
        LoadCleanState(SettingsWord(0, 3));
        runWord = ReadControlWord();
        throw std::runtime_error("a run that throws leaves the thread usable");
    }));
    EXPECT_TRUE(thread.Busy());
    EXPECT_FALSE(thread.Start([] {}));
    release = true;
    thread.WaitUntilIdle();
    ASSERT_GE(thread.Processor(), 0);
    EXPECT_EQ(ranOn, thread.Processor());
    EXPECT_NE(runId, std::this_thread::get_id());
    EXPECT_EQ(runWord & 0x0F00, SettingsWord(0, 3) & 0x0F00);
    EXPECT_EQ(ReadControlWord() & 0x0F00, StartupControlWord & 0x0F00);

    std::thread::id secondId;
    ASSERT_TRUE(thread.Start([&] { secondId = std::this_thread::get_id(); }));
    thread.WaitUntilIdle();
    EXPECT_EQ(secondId, runId);
}

}  // namespace
}  // namespace ostravine
