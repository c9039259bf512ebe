// A candidate added as the README says, one routine and one row, on a copy
// of the shipped Double list: validation and benchmark take it as they take
// the shipped ones, and its file needs no line of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "X87Fixture.h"
#include "ScriptedCounter.h"
#include "benchmark/BenchmarkData.h"
#include "benchmark/BenchmarkRun.h"
#include "kernels/Candidates.h"
#include "kernels/KernelExtents.h"
#include "kernels/ResultLineText.h"
#include "validation/Validation.h"

extern "C" void KERNEL_CC TrialSub_Double(const ostravine::TComplexDouble& X, const ostravine::TComplexDouble& Y,
                                          ostravine::TComplexDouble& Z);

namespace ostravine {
namespace {

// The shipped list and the one row the README's step 3 adds.
constexpr auto TrialDoubleCandidates = [] {
    std::array<CandidateEntry<TDoubleFunction>, std::size(DoubleCandidates) + 1> list{};
    std::copy(std::begin(DoubleCandidates), std::end(DoubleCandidates), list.begin());
    list.back() = {"TrialSub", &TrialSub_Double};
    return list;
}();

class NoDisplay final : public SpreadDisplay {
public:
    void SetText(SpreadEdit, const std::string&) override {}
    void SetMaxSpreadColour(SpreadColour) override {}
    void Repaint() override {}
};

class AddingACandidate : public X87Fixture {
protected:
    void SetUp() override {
        X87Fixture::SetUp();
        CreateBenchmarkDataSets();
        SSEAvailable = MxcsrAvailable();
    }
    void TearDown() override {
        DoubleFunction = nullptr;
        SSEAvailable = false;
        X87Fixture::TearDown();
    }
};

// What an all-candidate run does with a row: select it, validate it,
// benchmark it. The shipped rows go the same way in the validation and
// benchmark tests; here the added one does. The counter is scripted, so
// the figures are known; the candidate is called all the same.
TEST_F(AddingACandidate, TheNewRowIsValidatedAndBenchmarkedLikeTheShippedOnes) {
    const auto& row = TrialDoubleCandidates.back();
    ASSERT_STREQ(row.ItemText, "TrialSub");
    DoubleFunction = row.Routine;
    PlainControlWordHost host(0);
    const ValidationVerdict verdict = ValidateCurrentCandidate<DoublePrecision>(host);
    EXPECT_TRUE(verdict.passed) << verdict.reason;
    const char digit = AddressDigit(&TrialSub_Double);
    EXPECT_EQ(ValidationResultLine::Of<DoublePrecision>(row.ItemText, AddressDigit(DoubleFunction), verdict.passed),
              ValidationResultLine::Of<DoublePrecision>("TrialSub", digit, true));

    VectorReportLines report;
    NoDisplay display;
    std::vector<std::string> shown;
    ScriptedCounter counter(100, ScriptedCounter::Durations({1, 1, 1, 2, 2, 2}));
    BenchmarkCurrentCandidate<DoublePrecision>(
        row.ItemText, report, display, [&](const std::string& text) { shown.push_back(text); }, counter);
    EXPECT_EQ(report.Lines(),
              std::vector<std::string>{
                  BenchmarkResultLine::Of<DoublePrecision>("TrialSub", digit, BenchmarkTimes{3, 6}).Text()});
    EXPECT_EQ(shown, std::vector<std::string>{"9"});
}

// The precise view places a candidate's body through the extents table that
// the kernel macros fill; the new routine is in it like the shipped ones.
TEST_F(AddingACandidate, TheNewRoutineHasItsBodyInTheExtentsTable) {
    const std::optional<KernelExtent> extent = KernelExtentOf(&TrialSub_Double);
    ASSERT_TRUE(extent.has_value());
    EXPECT_EQ(extent->Entry, reinterpret_cast<std::uintptr_t>(&TrialSub_Double));
    // From the entry to the final RET, and no further.
    ASSERT_GT(extent->Bytes, 1u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(extent->Entry)[extent->Bytes - 1], 0xC3);
}

// The kernel macros emit the GNU-stack note, so a file written from them
// alone, as the new one is, leaves the program's stack non-executable; the
// linker would make it executable for a file without the note.
TEST(KernelFiles, LeaveTheStackNonExecutable) {
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    std::string line;
    bool found = false;
    while (std::getline(maps, line)) {
        if (line.find("[stack]") == std::string::npos) continue;
        found = true;
        const std::string permissions = line.substr(line.find(' ') + 1, 4);
        EXPECT_EQ(permissions.find('x'), std::string::npos) << line;
    }
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace ostravine
