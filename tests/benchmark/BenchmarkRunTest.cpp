// The driver of a precision: result and failure lines, the table operations
// after a result, and recovery from a candidate's fault.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "X87Fixture.h"
#include "ScriptedCounter.h"
#include "TestKernels.h"
#include "benchmark/BenchmarkRun.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// Keeps the last text set in each edit and the last colour. An edit missing from texts, or a
// colour without a value, was not set at all, which is how the tests see that the spread was left
// alone.
class RecordingDisplay final : public SpreadDisplay {
public:
    void SetText(SpreadEdit edit, const std::string& text) override { texts[edit] = text; }
    void SetMaxSpreadColour(SpreadColour value) override { colour = value; }
    void Repaint() override {}
    std::map<SpreadEdit, std::string> texts;
    std::optional<SpreadColour> colour;
};

// The digit comes from the precision's pointer at the time of this call, so the pointer must still
// be the one the run used. An empty tail gives the first three fields, each with its tab.
template <class P>
std::string Expected(const std::string& name, const std::string& tail) {
    return name + "\t" + P::Word + "\t" + AddressDigit(P::Current()) + "\t" + tail;
}

class BenchmarkRunTest : public X87Fixture {
protected:
    // The data sets must exist before a run, or it gives only a failure line, as the last test
    // shows. The three pointers are set again for each test because some tests change them.
    void SetUp() override {
        CreateBenchmarkDataSets();
        X87Fixture::SetUp();
        ExtendedFunction = &RegtSubQMVIA32_1_Extended;
        DoubleFunction = &RegtSubQMVIA32_1_Double;
        SingleFunction = &RegtSubQMVIA32_1_Single;
    }

    template <class P>
    void Run(const std::string& name, ScriptedCounter counter) {
        // The report persists between calls within a test, so a second Run adds to the lines of
        // the first.
        BenchmarkCurrentCandidate<P>(
            name, report, display, [this](const std::string& text) { shown.push_back(text); }, counter);
    }

    VectorReportLines report;
    RecordingDisplay display;
    std::vector<std::string> shown;
};

TEST_F(BenchmarkRunTest, AppendsPlainAlignedAndSumAndShowsTheSum) {
    // 100 ticks per second: fastest plain run 3 ticks (9), aligned 6 (18).
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({5, 3, 4, 6, 7, 6})));
    // The first three durations are the plain runs, the next three the aligned ones. A time is
    // ticks / 100 * 300: 3 ticks give 9, 6 give 18, and their sum is 27.
    EXPECT_EQ(report.Lines(), std::vector<std::string>{Expected<DoublePrecision>("RegtSubQMVIA32_1", "9\t18\t27")});
    EXPECT_EQ(shown, std::vector<std::string>{"27"});
}

TEST_F(BenchmarkRunTest, SortsTheNewLineAndShowsTheSpread) {
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({5, 5, 5, 5, 5, 5})));
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({4, 4, 4, 4, 4, 4})));
    // 4 ticks give 12 and a sum of 24; 5 give 15 and 30. The second run's line is therefore
    // expected first.
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{Expected<DoublePrecision>("RegtSubQMVIA32_1", "12\t12\t24"),
                                                        Expected<DoublePrecision>("RegtSubQMVIA32_1", "15\t15\t30")}));
    // The edit shows the name and the precision's word joined without a tab.
    EXPECT_EQ(display.texts[SpreadEdit::FunctionName], "RegtSubQMVIA32_1Double");
    EXPECT_EQ(display.texts[SpreadEdit::Bench1], "24");
    EXPECT_EQ(display.texts[SpreadEdit::Bench2], "30");
    EXPECT_EQ(display.colour, SpreadColour::Red);
}

TEST_F(BenchmarkRunTest, GroupsTheNewLineWithItsPrecision) {
    // This line's sum of 2 is below the new line's 9, yet the Double line is expected above it:
    // precision counts before time in the order.
    report.Add("RegtSubQMVPas1\tSingle\t0\t1\t1\t2");
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({1, 1, 1, 2, 2, 2})));
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{Expected<DoublePrecision>("RegtSubQMVIA32_1", "3\t6\t9"),
                                                        "RegtSubQMVPas1\tSingle\t0\t1\t1\t2"}));
}

TEST_F(BenchmarkRunTest, AValidationLineInTheReportCausesNoFailureLine) {
    // A validation line has "Passed" where a result has its times, so the table operations meet a
    // line without figures. They must neither fail the run nor drop the line.
    const std::string validation = Expected<SinglePrecision>("RegtSubQMVIA32_1", "Passed");
    report.Add(validation);
    Run<SinglePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({1, 1, 1, 1, 1, 1})));
    EXPECT_EQ(report.Lines(),
              (std::vector<std::string>{validation, Expected<SinglePrecision>("RegtSubQMVIA32_1", "3\t3\t6")}));
}

// Only the pointer of the precision run is set, to a routine whose digit
// is not 0 (the linker may put every shipped candidate on a 0), so a digit
// taken from another pointer would be that of null.
template <class P>
void ExpectFailureLineWithTheDigitOfItsOwnPointer(typename P::Function digitFour) {
    ExtendedFunction = nullptr;
    DoubleFunction = nullptr;
    SingleFunction = nullptr;
    P::Current() = digitFour;
    // If the routine did not lie on a 4, the comparison below could pass with a digit from the
    // wrong pointer. The assertion leaves only this helper, so the other precisions are still
    // tried.
    ASSERT_EQ(AddressDigit(digitFour), '4') << P::Word;
    VectorReportLines report;
    RecordingDisplay display;
    bool shown = false;
    // A frequency query that fails times nothing, so this is quick.
    ScriptedCounter counter(std::nullopt, ScriptedCounter::Readings{});
    BenchmarkCurrentCandidate<P>(
        "Cand", report, display, [&](const std::string&) { shown = true; }, counter);
    // Expected reads the pointer again here, and it still holds digitFour.
    EXPECT_EQ(report.Lines(), std::vector<std::string>{Expected<P>("Cand", "Failed\t9999\t9999")});
    // A failed run reports no sum and leaves the spread display untouched.
    EXPECT_FALSE(shown);
    EXPECT_TRUE(display.texts.empty());
}

TEST_F(BenchmarkRunTest, FailureLinesCarryTheDigitOfTheirPrecisionsPointer) {
    ExpectFailureLineWithTheDigitOfItsOwnPointer<ExtendedPrecision>(&TestDigitFour_Extended);
    ExpectFailureLineWithTheDigitOfItsOwnPointer<DoublePrecision>(&TestDigitFour_Double);
    ExpectFailureLineWithTheDigitOfItsOwnPointer<SinglePrecision>(&TestDigitFour_Single);
}

TEST_F(BenchmarkRunTest, AWrappedCounterGivesOnlyAFailureLine) {
    // The second reading is below the first, so the elapsed time would be negative. The run must
    // reject it instead of reporting a figure.
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Readings{50, 40}));
    EXPECT_EQ(report.Lines(),
              std::vector<std::string>{Expected<DoublePrecision>("RegtSubQMVIA32_1", "Failed\t9999\t9999")});
    EXPECT_TRUE(shown.empty());
}

// Correct through the checked pass of the first run, then a fault or a
// loop: what happens inside the timed passes, where the candidate is called
// without the trampoline.
int callsSoFar = 0;
// Calls up to CheckedCallsPerRun go to a correct routine and the next one writes to null.
// callsSoFar must be set to 0 before each run, or the fault would already come in the checked
// pass.
void KERNEL_CC FaultsWhenTimed(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    (++callsSoFar > CheckedCallsPerRun ? &TestNullWrite_Double : &RegtSubQMVPas1_Double)(x, y, z);
}
// Counts in the same way, but the later call never returns, so the run itself has to break it off.
void KERNEL_CC StallsWhenTimed(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    (++callsSoFar > CheckedCallsPerRun ? &TestNeverReturns_Double : &RegtSubQMVPas1_Double)(x, y, z);
}

// The case the Windows programs cannot meet: Windows hands an exception to
// the program on the faulting thread's own stack, so a candidate that throws
// its stack pointer away ends the process before any handler of ours runs.
std::set<std::string> CasesWithoutAWayBack() {
#if defined(_WIN32)
    // Must match the name in the case table to the letter, since the loop skips cases by name.
    return {"stack pointer thrown away"};
#else
    return {};
#endif
}

#if defined(_WIN32)
// Runs nothing; it makes the left-out cases appear as a skipped test in the output instead of
// passing over them silently.
TEST_F(BenchmarkRunTest, AThrownAwayStackPointerEndsAWindowsProgram) {
    std::string left;
    for (const std::string& name : CasesWithoutAWayBack()) left += (left.empty() ? "" : "; ") + name;
    GTEST_SKIP() << "Windows delivers an exception on the faulting thread's stack: not run in "
                    "AFaultingCandidateGivesAFailureLineAndTheNextRunWorks: "
                 << left;
}
#endif

TEST_F(BenchmarkRunTest, AFaultingCandidateGivesAFailureLineAndTheNextRunWorks) {
    // The name also serves as the candidate's name in the report line and as the message of a
    // failed check.
    struct Case {
        const char* name;
        TDoubleFunction candidate;
    };
    const Case cases[] = {
        // clang-format off
        {"zero divide", &TestZeroDivide_Double},
        {"pending zero divide", &TestPendingZeroDivide_Double},
        {"null write", &TestNullWrite_Double},
        {"illegal instruction", &TestIllegalInstruction_Double},
        {"direction flag", &TestDirectionFlag_Double},
        {"RET 8", &TestPopsArguments_Double},
        {"push without CFI, then a fault", &TestPushThenFault_Double},
        {"temporary in the caller's frame", &TestCallerFrame_Double},
        {"preserved register 0", &TestClobbersPreserved0_Double},
        {"preserved register 1", &TestClobbersPreserved1_Double},
        {"preserved register 2", &TestClobbersPreserved2_Double},
        {"preserved register 3", &TestClobbersPreserved3_Double},
        {"preserved register 4", &TestClobbersPreserved4_Double},
        {"preserved register 5", &TestClobbersPreserved5_Double},
        {"unaligned SSE access", &TestUnalignedSse_Double},
        {"SSE zero divide", &TestSseZeroDivide_Double},
        {"stack pointer thrown away", &TestWildStackPointer_Double},
        {"never returns", &TestNeverReturns_Double},
        {"faults in the timed loop", &FaultsWhenTimed},
        {"stalls in the timed loop", &StallsWhenTimed},
        // clang-format on
    };
    const std::set<std::string> withoutAWayBack = CasesWithoutAWayBack();
    // The last case that really ran, kept for the check after the loop, when DoubleFunction points
    // to another routine and Expected would give that routine's digit.
    std::string last;
    TDoubleFunction lastCandidate = nullptr;
    SetRoundingControl(2);  // a user setting that recovery must keep
    for (const Case& c : cases) {
        if (withoutAWayBack.count(c.name) != 0) continue;
        last = c.name;
        lastCandidate = c.candidate;
        // Each case must leave exactly one line, so lines of the previous case have to go first.
        report.Clear();
        callsSoFar = 0;
        DoubleFunction = c.candidate;
        Run<DoublePrecision>(c.name, ScriptedCounter(100, ScriptedCounter::Durations({1, 1, 1, 1, 1, 1})));
        EXPECT_EQ(report.Lines(), std::vector<std::string>{Expected<DoublePrecision>(c.name, "Failed\t9999\t9999")});
        // Bit 0x0040 is masked out on both sides, so a difference in that bit alone does not
        // count.
        EXPECT_EQ(ReadControlWord() & ~0x0040, DefaultControlWord & ~0x0040) << c.name;
        // 0xFFFF marks all eight x87 registers as empty. A value left behind by a broken candidate
        // would take up register stack that later code needs.
        EXPECT_EQ(ReadTagWord(), 0xFFFF) << c.name;
        if (MxcsrAvailable()) {
            // SSE state is separate from the x87 state, so it is checked by itself, and only where
            // the register exists.
            EXPECT_EQ(GetMXCSR(), StartupMxcsr()) << c.name;
        }
    }
    // Rounding control 2 stands in bits 10 and 11: 2 * 0x0400 is 0x0800. The checks in the loop
    // compare with DefaultControlWord, so this one shows that the word itself kept the user's
    // setting.
    EXPECT_EQ(DefaultControlWord & RoundingControlMask, 0x0800);
    // The report is not cleared here: the last failure line stays, to be sorted together with the
    // good result.
    DoubleFunction = &RegtSubQMVIA32_1_Double;
    Run<DoublePrecision>("RegtSubQMVIA32_1", ScriptedCounter(100, ScriptedCounter::Durations({1, 1, 1, 1, 1, 1})));
    // Rounding up still holds: 1/100 s stored upwards, times 300, is just
    // above 3 and gives 4. The failure line's 9999 sorts after the result.
    EXPECT_EQ(report.Lines(), (std::vector<std::string>{
                                  Expected<DoublePrecision>("RegtSubQMVIA32_1", "4\t4\t8"),
                                  last + "\tDouble\t" + AddressDigit(lastCandidate) + "\tFailed\t9999\t9999",
                              }));
}

TEST_F(BenchmarkRunTest, ACandidateThatChangesTheControlRegistersLeavesNoTrace) {
    SetRoundingControl(3);  // the user's setting, which the fixed word 0x1332 does not match
    // Read before any candidate runs, so it is the state that each of them must leave behind.
    const std::uint32_t mxcsr = GetMXCSR();
    for (const TDoubleFunction candidate : {&TestFixedControlWord_Double, &TestFlushToZero_Double}) {
        DoubleFunction = candidate;
        Run<DoublePrecision>("changer", ScriptedCounter(100, ScriptedCounter::Durations({1, 1, 1, 1, 1, 1})));
        // 0x1332 with both rounding bits set, 0x0C00, is 0x1F32. Had the candidate's own word
        // stayed in force, those bits would be 0 and the check would fail.
        EXPECT_EQ(ReadControlWord() & ~0x0040, 0x1F32);
        EXPECT_EQ(GetMXCSR(), mxcsr);
    }
}

TEST_F(BenchmarkRunTest, TimesWithTheSystemCounter) {
    // Whatever the machine's speed: six fields, and the sum of the two times.
    BenchmarkCurrentCandidate<SinglePrecision>("RegtSubQMVIA32_1", report, display,
                                               [this](const std::string& text) { shown.push_back(text); });
    ASSERT_EQ(report.Count(), 1);
    const std::string line = report.Line(0);
    std::vector<std::string> fields;
    // Splits at tabs. At the last field tab is npos, and the oversized length makes substr take
    // the rest of the line.
    for (std::size_t start = 0;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // Stops the test before fields are read by index. The count alone does not prove success, as a
    // failure line has six fields too.
    ASSERT_EQ(fields.size(), 6u) << line;
    EXPECT_EQ(fields[0] + "\t" + fields[1] + "\t" + fields[2] + "\t",
              Expected<SinglePrecision>("RegtSubQMVIA32_1", ""));
    // Digits only: this catches a failure line, whose field 3 is "Failed", as well as a sign or a
    // decimal point.
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(fields[i].find_first_not_of("0123456789"), std::string::npos) << line;
    }
    EXPECT_EQ(std::stoll(fields[3]) + std::stoll(fields[4]), std::stoll(fields[5]));
    // The callback receives the sum exactly as it stands in the line, and only once.
    EXPECT_EQ(shown, std::vector<std::string>{fields[5]});
}

// Does not use the fixture, whose SetUp would create the data sets.
TEST(BenchmarkRunWithoutDataSets, GivesAFailureLine) {
    // In this style the child process starts the test program afresh, so data sets created by
    // earlier tests in this process do not exist there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 when the report holds just the failure line, 4
    // otherwise.
    EXPECT_EXIT(
        {
            DoubleFunction = &RegtSubQMVIA32_1_Double;
            VectorReportLines report;
            RecordingDisplay display;
            BenchmarkCurrentCandidate<DoublePrecision>("Cand", report, display, [](const std::string&) {});
            std::exit(report.Lines() ==
                              std::vector<std::string>{Expected<DoublePrecision>("Cand", "Failed\t9999\t9999")}
                          ? 0
                          : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ostravine
