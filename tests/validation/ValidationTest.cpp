// The four validation tests and the validation of the current candidate:
// shipped candidates pass, each wrong one is caught by the test meant for
// it, and no candidate leaves the settings or the process disturbed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "X87Fixture.h"
#include "ValidationTestSupport.h"
#include "platform/FaultGuard.h"
#include "validation/SweepSteps.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

using validationtest::FieldBits;
using validationtest::FieldsOfItems;
using validationtest::Probe;
using validationtest::RecordingHost;
using validationtest::TestKernelsOf;
using validationtest::TestOf;

// Bit 6 of the x87 control word tends to read back as set whatever was loaded, so a word loaded as
// 0x1332 can return as 0x1372. The plain-host test masks it out of both sides before it compares.
constexpr std::uint16_t ReservedBit = 0x0040;

// Each test here runs once per precision. The candidate under test, SSEAvailable and the probe's
// counters are static or global state shared between tests, so this fixture sets them before each
// test and clears the candidate and the SSE switch afterwards.
template <class P>
class ValidationTest : public X87Fixture {
protected:
    using Kernels = TestKernelsOf<P>;

    void SetUp() override {
        X87Fixture::SetUp();
        SSEAvailable = true;
        Probe<P>::Reset();
    }
    void TearDown() override {
        P::Current() = nullptr;
        SSEAvailable = false;
        X87Fixture::TearDown();
    }

    static void Select(typename P::Function routine) { P::Current() = routine; }
    // Reset restarts the call count and names the routine the probe passes its calls on to. The
    // tests set FailAt, RecordLimit and FailureKind after this call, so keep that order when
    // adding one.
    static void SelectProbe(typename P::Function inner) {
        Probe<P>::Reset(inner);
        P::Current() = &Probe<P>::Candidate;
    }
    // The field values a window would show, applied through the host.
    static void Show(ControlWordHost& host, int precisionItem, int roundingItem) {
        host.SelectPrecisionItem(precisionItem);
        host.SelectRoundingItem(roundingItem);
    }
    static std::uint16_t Fields() { return ReadControlWord() & FieldBits; }
};

using Precisions = ::testing::Types<ExtendedPrecision, DoublePrecision, SinglePrecision>;
TYPED_TEST_SUITE(ValidationTest, Precisions);

bool IsOdd(std::uintptr_t address) { return address % 2 == 1; }

// The sweep runs four nested coordinates, X.Re, X.Im, Y.Re and Y.Im, so n values per coordinate
// give n^4 checks: 98^4 = 92,236,816, 63^4 = 15,752,961 and 41^4 = 2,825,761. The primary template
// has no definition, so a precision without a count fails to compile. A change to the sweep's
// factor or bounds changes these numbers.
template <class P>
struct SweepChecks;
template <>
struct SweepChecks<ExtendedPrecision> {
    static constexpr std::uint64_t Value = 92'236'816;
};
template <>
struct SweepChecks<DoublePrecision> {
    static constexpr std::uint64_t Value = 15'752'961;
};
template <>
struct SweepChecks<SinglePrecision> {
    static constexpr std::uint64_t Value = 2'825'761;
};

// Each of the four tests calls the current candidate a known number of times
// when it passes: the cases, the checks, the twelve settings, the 65536 loads.
template <class P>
std::uint64_t CallsOfTheFourTests() {
    // MXCSRTest: 65536 loads, then 512 control combinations with the flags
    // clear and set under each of the twelve x87 settings.
    return ValidationTraits<P>::FixedCases.size() + SweepChecks<P>::Value + 12 + 65536 + 12 * 512 * 2;
}

// The test a failure's reason names: its first words.

// --- FixedValuesTest -------------------------------------------------------

TYPED_TEST(ValidationTest, FixedValuesPassEveryShippedCandidateUnderEverySetting) {
    // Precision-control value 1 is left out because the x87 reserves it. The three remaining
    // values times four rounding modes make the twelve settings.
    for (const std::uint8_t precision : std::array<std::uint8_t, 3>{0, 2, 3}) {
        for (const std::uint8_t rounding : std::array<std::uint8_t, 4>{0, 1, 2, 3}) {
            SetPrecisionControl(precision);
            SetRoundingControl(rounding);
            for (const auto& candidate : TypeParam::Candidates) {
                this->Select(candidate.Routine);
                EXPECT_TRUE(FixedValuesTest<TypeParam>())
                    << candidate.ItemText << " PC " << int(precision) << " RC " << int(rounding);
            }
        }
    }
}

TYPED_TEST(ValidationTest, FixedValuesAcceptTheNegativeZeroOfRoundingDown) {
    using Record = typename TypeParam::Record;
    // When rounding down, an exact difference of zero has a negative sign. It compares equal to +0
    // although the sign bit differs, so a correct candidate has to be accepted with it.
    SetRoundingControl(1);  // rmDown
    Record z{};
    // Calling the reference directly proves the premise first: without a -0 here, the pass below
    // would show nothing about signed zeros.
    TypeParam::ReferenceCandidate(Record{1, 1}, Record{1, 1}, z);
    ASSERT_TRUE(std::signbit(z.Re) && std::signbit(z.Im)) << "1 - 1 should give -0 when rounding down";
    this->Select(TypeParam::ReferenceCandidate);
    EXPECT_TRUE(FixedValuesTest<TypeParam>());
}

// Passing the swapped candidate is expected and marks the limit of the fixed values: with equal
// parts in every expected result, exchanging Re and Im changes nothing. That mistake is left to
// the sweep.
TYPED_TEST(ValidationTest, FixedValuesPassTheSwappedCandidateButNotReversedOrEmptyOnes) {
    using K = typename TestFixture::Kernels;
    this->Select(K::Swapped);  // every expected result has equal parts
    EXPECT_TRUE(FixedValuesTest<TypeParam>());
    this->Select(K::Reversed);
    EXPECT_FALSE(FixedValuesTest<TypeParam>());
    this->Select(K::Empty);
    EXPECT_FALSE(FixedValuesTest<TypeParam>());
}

TYPED_TEST(ValidationTest, FixedValuesStopAtTheFirstCaseThatDiffers) {
    const std::uint64_t cases = ValidationTraits<TypeParam>::FixedCases.size();
    this->SelectProbe(TypeParam::ReferenceCandidate);
    EXPECT_TRUE(FixedValuesTest<TypeParam>());
    EXPECT_EQ(Probe<TypeParam>::Calls, cases);
    // FailAt counts calls from 1. Spoiling call k and finding exactly k calls shows two things at
    // once: the result of case k is really examined, and no case after it is run.
    for (std::uint64_t failAt = 1; failAt <= cases; ++failAt) {
        // The probe is selected afresh for each round, otherwise the calls of earlier rounds would
        // be added to the count.
        this->SelectProbe(TypeParam::ReferenceCandidate);
        Probe<TypeParam>::FailAt = failAt;
        EXPECT_FALSE(FixedValuesTest<TypeParam>());
        EXPECT_EQ(Probe<TypeParam>::Calls, failAt);
    }
}

// --- ReferenceSweepTest ----------------------------------------------------

TYPED_TEST(ValidationTest, SweepStepsXReInnermostThenXImOverOddAddressedRecords) {
    using Element = typename TypeParam::Element;
    // 200 calls are enough to see X.Im advance, because 200 exceeds n, yet too few for Y to move,
    // because even the smallest n, 41, gives 41 * 41 = 1681 pairs of X. With n = 98, call index
    // 150 must have X.Re = values[52] and X.Im = values[1].
    constexpr std::size_t Calls = 200;
    // The default settings, and ones under which the values come out otherwise.
    for (const auto& [precision, rounding] : {std::pair<int, int>{3, 0}, std::pair<int, int>{0, 2}}) {
        SetPrecisionControl(std::uint8_t(precision));
        SetRoundingControl(std::uint8_t(rounding));
        // The expected values are computed under the same settings as the sweep, since each one is
        // a product rounded by the x87 settings in force. Computing them before the settings are
        // applied would give other values.
        const std::vector<Element> values = SweepValues<TypeParam>();
        const std::size_t n = values.size();
        ASSERT_LT(n, Calls);
        this->SelectProbe(TypeParam::ReferenceCandidate);
        Probe<TypeParam>::RecordLimit = Calls;
        // Spoiling the last call of interest ends the sweep there, instead of letting it run
        // through millions of checks.
        Probe<TypeParam>::FailAt = Calls;
        EXPECT_FALSE(ReferenceSweepTest<TypeParam>());
        ASSERT_EQ(Probe<TypeParam>::Calls, Calls);
        for (std::size_t i = 0; i < Calls; ++i) {
            const auto& call = Probe<TypeParam>::Recorded[i];
            SCOPED_TRACE(::testing::Message() << "PC " << precision << " RC " << rounding << ", call " << i);
            ASSERT_EQ(call.X.Re, values[i % n]);
            ASSERT_EQ(call.X.Im, values[i / n]);
            ASSERT_EQ(call.Y.Re, values[0]);
            ASSERT_EQ(call.Y.Im, values[0]);
            ASSERT_TRUE(IsOdd(call.xAddress) && IsOdd(call.yAddress) && IsOdd(call.zAddress));
            // The result must have storage of its own: if z lay on x or y, a candidate writing Re
            // first could destroy an operand before reading it.
            ASSERT_NE(call.zAddress, call.xAddress);
            ASSERT_NE(call.zAddress, call.yAddress);
        }
    }
}

// This is the counterpart of the fixed values letting the same candidate pass. The sweep varies
// X.Re and X.Im separately, so the two parts of the difference stop being equal and an exchange
// shows.
TYPED_TEST(ValidationTest, SweepCatchesTheSwappedCandidate) {
    this->Select(TestFixture::Kernels::Swapped);
    EXPECT_FALSE(ReferenceSweepTest<TypeParam>());
}

TYPED_TEST(ValidationTest, SweepStopsAtTheFirstDifferenceBeyondTolerance) {
    this->SelectProbe(TypeParam::ReferenceCandidate);
    // Call 1000 falls within the first pass over X for each precision, as the smallest such pass
    // has 1681 calls. The sweep has by then advanced X.Im several times, so the stop is tested
    // away from the start of a loop.
    Probe<TypeParam>::FailAt = 1000;
    EXPECT_FALSE(ReferenceSweepTest<TypeParam>());
    EXPECT_EQ(Probe<TypeParam>::Calls, 1000u);
}

// Subtracting through SSE rounds by MXCSR, not by the x87 settings the
// reference follows.
struct SseCase {
    std::uint8_t precision, rounding;
};

TEST(SseRoundingCandidate, FailsTheSweepUnderANonDefaultSetting) {
    // The setting {0, 0} appears for Double alone. With 24-bit precision control the x87 reference
    // rounds a Double difference to 24 bits while SSE keeps 53, so they part even when rounding to
    // nearest. A Single difference has 24 bits either way, so there the rounding mode has to
    // differ.
    const SseCase doubleCases[] = {{0, 0}, {3, 1}, {3, 2}, {3, 3}};
    const SseCase singleCases[] = {{3, 1}, {3, 2}, {3, 3}};
    for (const SseCase c : doubleCases) {
        // These are plain tests without the fixture, so each case starts from the start-up word by
        // hand, and the routine pointers are cleared at the end for the tests that follow.
        InitialiseFpuAtStartup();
        SetPrecisionControl(c.precision);
        SetRoundingControl(c.rounding);
        DoubleFunction = &TestSseRounding_Double;
        EXPECT_FALSE(ReferenceSweepTest<DoublePrecision>()) << "PC " << int(c.precision) << " RC " << int(c.rounding);
    }
    for (const SseCase c : singleCases) {
        InitialiseFpuAtStartup();
        SetPrecisionControl(c.precision);
        SetRoundingControl(c.rounding);
        SingleFunction = &TestSseRounding_Single;
        EXPECT_FALSE(ReferenceSweepTest<SinglePrecision>()) << "PC " << int(c.precision) << " RC " << int(c.rounding);
    }
    DoubleFunction = nullptr;
    SingleFunction = nullptr;
    InitialiseFpuAtStartup();
}

// --- ControlWordTest -------------------------------------------------------

struct Items {
    // These are list positions, not control-word fields. Precision items 0, 1 and 2 stand for
    // field values 0, 2 and 3, because 1 is reserved; rounding items 0 to 3 equal their field
    // values.
    int precision, rounding;
};
// The selections include the one a host opens with, {2, 0}, and the first combination the test
// walks through, {0, 0}. The latter matters when the test fails at once: the items then already
// match, and putting them back involves no change.
constexpr Items SavedSelections[] = {{2, 0}, {1, 2}, {0, 3}, {0, 0}};

TYPED_TEST(ValidationTest, ControlWordTestWalksAllTwelveSettingsAndSelectsTheSavedItemsAgain) {
    for (const Items saved : SavedSelections) {
        for (const auto& candidate : TypeParam::Candidates) {
            SCOPED_TRACE(::testing::Message()
                         << candidate.ItemText << ", saved " << saved.precision << "/" << saved.rounding);
            InitialiseFpuAtStartup();  // the word a fresh host's items stand for
            RecordingHost host;
            this->Show(host, saved.precision, saved.rounding);
            this->Select(candidate.Routine);
            EXPECT_TRUE(ControlWordTest<TypeParam>(host));
            EXPECT_EQ(host.SelectedPrecisionItem(), saved.precision);
            EXPECT_EQ(host.SelectedRoundingItem(), saved.rounding);
            EXPECT_EQ(this->Fields(), FieldsOfItems(saved.precision, saved.rounding));
            ASSERT_EQ(host.shown.size(), 12u);
            // Precision is the outer loop and rounding the inner one, so entry 7 must show
            // precision item 1 and rounding item 3. The word is compared as well, which shows that
            // each selection had reached the x87 when it was recorded.
            for (int i = 0; i < 12; ++i) {
                EXPECT_EQ(host.shown[i].precisionItem, i / 4);
                EXPECT_EQ(host.shown[i].roundingItem, i % 4);
                EXPECT_EQ(host.shown[i].controlWord & FieldBits, FieldsOfItems(i / 4, i % 4));
            }
            EXPECT_EQ(host.pauses, std::vector<int>(12, ValidationPause));
        }
    }
}

TYPED_TEST(ValidationTest, ControlWordTestCatchesAFixedWordAndPutsTheSettingsBack) {
    for (const Items saved : SavedSelections) {
        SCOPED_TRACE(::testing::Message() << "saved " << saved.precision << "/" << saved.rounding);
        InitialiseFpuAtStartup();
        RecordingHost host;
        this->Show(host, saved.precision, saved.rounding);
        this->SelectProbe(TestFixture::Kernels::FixedControlWord);
        EXPECT_FALSE(ControlWordTest<TypeParam>(host));
        // The fixed word is 0x1332, so the first combination, "Single" with
        // "rmNearest", already differs from it.
        EXPECT_EQ(Probe<TypeParam>::Calls, 1u);
        EXPECT_EQ(host.SelectedPrecisionItem(), saved.precision);
        EXPECT_EQ(host.SelectedRoundingItem(), saved.rounding);
        // The word in force matches the items shown, even when no selection
        // had to change to reach them.
        EXPECT_EQ(this->Fields(), FieldsOfItems(saved.precision, saved.rounding));
        // The exception masks are checked on their own because the candidate replaced the whole
        // word, not just precision and rounding. Masks left changed would alter which later x87
        // operations fault.
        EXPECT_EQ(ReadControlWord() & ExceptionMaskBits, StartupControlWord & ExceptionMaskBits);
    }
}

// Flips the infinity-control bit, which no setting touches and nothing
// computed here depends on: only a comparison of all sixteen bits sees it.
template <class P>
void KERNEL_CC FlipsInfinityControl(const typename P::Record& x, const typename P::Record& y, typename P::Record& z) {
    // Toggling rather than setting the bit makes the word differ from the loaded one whatever that
    // was, for example 0x1332 becomes 0x0332. A second call would toggle it back, so the word has
    // to be compared after each call to catch this.
    LoadControlWord(static_cast<std::uint16_t>(ReadControlWord() ^ 0x1000));
    // The arithmetic is the reference's own, so the result is right and the changed word is the
    // sole reason to fail.
    validationtest::PassOn(P::ReferenceCandidate, &x, &y, &z);
}

TYPED_TEST(ValidationTest, ControlWordTestComparesEveryBitOfTheWord) {
    InitialiseFpuAtStartup();
    RecordingHost host;
    this->Show(host, 2, 0);
    this->Select(&FlipsInfinityControl<TypeParam>);
    EXPECT_FALSE(ControlWordTest<TypeParam>(host));
    EXPECT_EQ(host.SelectedPrecisionItem(), 2);
    EXPECT_EQ(host.SelectedRoundingItem(), 0);
}

// Both candidates are wrong, one in its result and one in MXCSR, yet they pass here. Keeping each
// test to its own subject is what lets a failure name the kind of mistake.
TYPED_TEST(ValidationTest, ControlWordTestLooksAtTheControlWordOnly) {
    RecordingHost host;
    this->Select(TestFixture::Kernels::Reversed);
    EXPECT_TRUE(ControlWordTest<TypeParam>(host));
    this->Select(TestFixture::Kernels::MxcsrFlag);
    EXPECT_TRUE(ControlWordTest<TypeParam>(host));
}

TYPED_TEST(ValidationTest, AFaultInsideControlWordTestLeavesTheCombinationUnderTest) {
    RecordingHost host;
    this->Show(host, 1, 2);
    this->Select(TestFixture::Kernels::ZeroDivide);
    // A hardware fault leaves ControlWordTest as an exception, so the step that selects the saved
    // items again is skipped. The items stay at the first combination, 0/0, rather than returning
    // to 1/2 as they do after an ordinary failure.
    EXPECT_THROW(RunGuarded([&] { return ControlWordTest<TypeParam>(host); }), HardwareFault);
    EXPECT_EQ(host.SelectedPrecisionItem(), 0);
    EXPECT_EQ(host.SelectedRoundingItem(), 0);
    EXPECT_EQ(this->Fields(), FieldsOfItems(0, 0));  // the guard reloads the word of the selection
}

TEST(ControlWordTestOfSingle, PassesRecordsAtOddAddresses) {
    InitialiseFpuAtStartup();
    Probe<SinglePrecision>::Reset();
    // RecordLimit caps what is kept, not what is called: the test still makes its twelve calls and
    // just the first is stored.
    Probe<SinglePrecision>::RecordLimit = 1;
    SingleFunction = &Probe<SinglePrecision>::Candidate;
    RecordingHost host;
    EXPECT_TRUE(ControlWordTest<SinglePrecision>(host));
    ASSERT_EQ(Probe<SinglePrecision>::Recorded.size(), 1u);
    const auto& call = Probe<SinglePrecision>::Recorded[0];
    EXPECT_TRUE(IsOdd(call.xAddress) && IsOdd(call.yAddress) && IsOdd(call.zAddress));
    SingleFunction = nullptr;
    InitialiseFpuAtStartup();
}

// --- MXCSRTest -------------------------------------------------------------

// Candidates that force MXCSR bits to a fixed value.
template <class P, std::uint32_t Clear, std::uint32_t Set>
void KERNEL_CC ForceMxcsrBits(const typename P::Record& x, const typename P::Record& y, typename P::Record& z) {
    // The clearing comes before the setting, and the remaining bits pass through as loaded. The
    // change therefore shows only where the loaded value had these bits otherwise.
    SetMXCSR((GetMXCSR() & ~Clear) | Set);
    validationtest::PassOn(P::ReferenceCandidate, &x, &y, &z);
}

TYPED_TEST(ValidationTest, MxcsrTestWithoutSseCallsNothingAndPasses) {
    // Without SSE there is no MXCSR to read or load, so the test has to pass before touching it.
    // The candidate chosen is one that fails when SSE is present, so a pass with zero calls shows
    // that it was skipped.
    SSEAvailable = false;
    this->SelectProbe(TestFixture::Kernels::MxcsrFlag);
    EXPECT_TRUE(MXCSRTest<TypeParam>());
    EXPECT_EQ(Probe<TypeParam>::Calls, 0u);
}

TYPED_TEST(ValidationTest, MxcsrTestLoadsEveryControlCombinationInOrderAtOddAddresses) {
    this->SelectProbe(TypeParam::ReferenceCandidate);
    // The limit covers the 65536 loads alone. The 12 * 512 * 2 = 12,288 further calls made under
    // the x87 settings come after them and go unrecorded.
    Probe<TypeParam>::RecordLimit = 0x10000;
    EXPECT_TRUE(MXCSRTest<TypeParam>());
    ASSERT_EQ(Probe<TypeParam>::Recorded.size(), 0x10000u);
    for (std::uint32_t i = 0; i <= 0xFFFF; ++i) {
        const auto& call = Probe<TypeParam>::Recorded[i];
        // The mask drops the six exception flags and the denormals-are-zero bit, so loop value
        // 0x1FBF is loaded as 0x1F80. Runs of 128 consecutive calls thus see the same value, which
        // leaves 512 distinct control combinations.
        ASSERT_EQ(call.mxcsr, i & 0xFF80) << "call " << i;
        ASSERT_TRUE(IsOdd(call.xAddress) && IsOdd(call.yAddress) && IsOdd(call.zAddress));
        ASSERT_EQ(call.X.Re, 0);
        ASSERT_EQ(call.Y.Im, 0);
    }
}

TYPED_TEST(ValidationTest, MxcsrTestPassesShippedCandidatesAndRestoresTheValueItFound) {
    // A value other than the usual default 0x1F80 is used on purpose: a test that put back the
    // default instead of what it had found would be noticed.
    constexpr std::uint32_t Found = 0x3F80;  // all masked, round down
    for (const auto& candidate : TypeParam::Candidates) {
        SetMXCSR(Found);
        this->Select(candidate.Routine);
        EXPECT_TRUE(MXCSRTest<TypeParam>()) << candidate.ItemText;
        EXPECT_EQ(GetMXCSR(), Found) << candidate.ItemText;
    }
}

TYPED_TEST(ValidationTest, MxcsrTestFailsAtTheFirstValueWhoseBitTheCandidateChanges) {
    using K = typename TestFixture::Kernels;
    struct Case {
        const char* name;
        typename TypeParam::Function candidate;
        // Calls count from 1 while the loaded values start at 0, so value v is in force during
        // call v + 1. A forced bit is noticed at the first value that has it otherwise: forcing
        // nearest clears 0x6000, first set in 0x2000, hence call 0x2001. The denormals bit is
        // absent from all loaded values, so setting it shows at call 1.
        std::uint64_t failingCall;
    };
    const Case cases[] = {
        // clang-format off
        {"leaves the invalid flag set", K::MxcsrFlag, 1},
        {"forces flush-to-zero", K::FlushToZero, 1},
        {"forces round to nearest", &ForceMxcsrBits<TypeParam, 0x6000, 0>, 0x2000 + 1},
        {"unmasks invalid operation", &ForceMxcsrBits<TypeParam, 0x0080, 0>, 0x0080 + 1},
        {"sets denormals-are-zero", &ForceMxcsrBits<TypeParam, 0, 0x0040>, 1},
        // clang-format on
    };
    constexpr std::uint32_t Found = 0x1F80;
    for (const Case& c : cases) {
        SetMXCSR(Found);
        this->SelectProbe(c.candidate);
        EXPECT_FALSE(MXCSRTest<TypeParam>()) << c.name;
        EXPECT_EQ(Probe<TypeParam>::Calls, c.failingCall) << c.name;
        EXPECT_EQ(GetMXCSR(), Found) << c.name;
    }
}

TYPED_TEST(ValidationTest, MxcsrTestRestoresTheValueItFoundWhenTheCandidateThrows) {
    constexpr std::uint32_t Found = 0x1F80;
    SetMXCSR(Found);
    this->SelectProbe(TypeParam::ReferenceCandidate);
    Probe<TypeParam>::FailAt = 0x6000 + 1;  // while 6000 hex is loaded: FTZ off, round toward zero
    Probe<TypeParam>::FailureKind = Probe<TypeParam>::Failure::Throw;
    EXPECT_THROW(MXCSRTest<TypeParam>(), std::runtime_error);
    // The value 0x6000 has all exception mask bits clear. Left in force after the throw, it would
    // turn the next inexact SSE result anywhere in the process into a fault.
    EXPECT_EQ(GetMXCSR(), Found);
}

// --- ValidateCurrentCandidate ----------------------------------------------

TYPED_TEST(ValidationTest, EveryShippedCandidateIsValidatedWithEveryCall) {
    for (const auto& candidate : TypeParam::Candidates) {
        InitialiseFpuAtStartup();
        RecordingHost host;
        // The four tests' calls follow from their tables; those of every
        // other test of the sequence are counted with the test run alone.
        std::uint64_t otherCalls = 0;
        for (const std::string& name : ValidationTestNames<TypeParam>()) {
            if (name == "FixedValuesTest" || name == "ReferenceSweepTest" || name == "ControlWordTest" ||
                name == "MXCSRTest") {
                continue;
            }
            this->SelectProbe(candidate.Routine);
            // Each test counted alone gets a new host, so no selection made during one is carried
            // into the next.
            PlainControlWordHost alone(0);
            ASSERT_TRUE(RunValidationTest<TypeParam>(name, alone)) << name;
            otherCalls += Probe<TypeParam>::Calls;
        }
        // Selecting the probe again drops the calls counted above. For Extended the sweep, the
        // control-word test and the MXCSR test then account for 92,236,816 + 12 + 65,536 + 12,288
        // = 92,314,652 calls, to which the fixed cases and the other tests are added.
        this->SelectProbe(candidate.Routine);
        const std::uint16_t word = ReadControlWord();
        const std::uint32_t mxcsr = StartupMxcsr();  // every validation starts from it and leaves it
        const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
        EXPECT_TRUE(verdict.passed) << candidate.ItemText << ": " << verdict.reason;
        EXPECT_EQ(verdict.reason, "");
        // 92,236,816, 15,752,961 or 2,825,761 checks among them.
        EXPECT_EQ(Probe<TypeParam>::Calls, CallsOfTheFourTests<TypeParam>() + otherCalls) << candidate.ItemText;
        // The verdict counts the same calls, test by test, in order.
        std::uint64_t counted = 0;
        ASSERT_EQ(verdict.checks.size(), ValidationTestNames<TypeParam>().size());
        for (std::size_t i = 0; i < verdict.checks.size(); ++i) {
            EXPECT_EQ(verdict.checks[i].test, ValidationTestNames<TypeParam>()[i]);
            counted += verdict.checks[i].checks;
        }
        EXPECT_EQ(verdict.checks[1].checks, SweepChecks<TypeParam>::Value);
        EXPECT_EQ(counted, Probe<TypeParam>::Calls) << candidate.ItemText;
        EXPECT_EQ(ReadControlWord(), word) << candidate.ItemText;
        EXPECT_EQ(GetMXCSR(), mxcsr) << candidate.ItemText;
        // Twelve is what the control-word test shows by itself, so this also proves that no other
        // test in the sequence walks settings through the host.
        EXPECT_EQ(host.shown.size(), 12u) << candidate.ItemText;
    }
}

// Run under settings other than the start-up ones, which the validation
// must leave in force whatever the candidate did to either register. A word
// other than the one loaded is seen after the very first call.
TYPED_TEST(ValidationTest, EachWrongCandidateIsCaughtUnderOtherSettingsToo) {
    using K = typename TestFixture::Kernels;
    struct Case {
        const char* name;
        typename TypeParam::Function candidate;
        const char* caughtBy;
    };
    const Case cases[] = {
        // clang-format off
        {"Y - X", K::Reversed, "FixedValuesTest"},
        {"no result", K::Empty, "FixedValuesTest"},
        {"truncating Y - X", &validationtest::LoadWordThen<TypeParam, 0x1F32, K::Reversed>, "FixedValuesTest"},
        {"Re and Im swapped", K::Swapped, "ReferenceSweepTest"},
        {"fixed control word", K::FixedControlWord, "FixedValuesTest"},
        {"MXCSR flag left set", K::MxcsrFlag, "MXCSRTest"},
        {"flush-to-zero forced", K::FlushToZero, "MXCSRTest"},
        // clang-format on
    };
    for (const Case& c : cases) {
        InitialiseFpuAtStartup();
        RecordingHost host;
        // The setting decides who catches the fixed control word. Here the word in force is
        // 0x1A32, so loading 0x1332 is seen at the first fixed value. Under the start-up setting
        // that candidate would reload the word already in force, and the fixed values could not
        // tell.
        this->Show(host, 1, 2);  // "Double", "rmUp"
        const std::uint16_t word = ReadControlWord();
        const std::uint32_t mxcsr = StartupMxcsr();  // every validation starts from it and leaves it
        this->SelectProbe(c.candidate);
        const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
        EXPECT_FALSE(verdict.passed) << c.name;
        EXPECT_EQ(TestOf(verdict.reason), c.caughtBy) << c.name << ": " << verdict.reason;
        // The reason has to name the settings as well as the test, since a candidate may fail
        // under one setting and pass under another.
        EXPECT_NE(verdict.reason.find("Double/rmUp"), std::string::npos) << verdict.reason;
        EXPECT_EQ(ReadControlWord(), word) << c.name;
        EXPECT_EQ(GetMXCSR(), mxcsr) << c.name;
        EXPECT_EQ(host.SelectedPrecisionItem(), 1) << c.name;
        EXPECT_EQ(host.SelectedRoundingItem(), 2) << c.name;
    }
}

TYPED_TEST(ValidationTest, ValidationStopsAtTheFirstFailingTest) {
    RecordingHost host;
    this->SelectProbe(TestFixture::Kernels::Reversed);
    EXPECT_FALSE(ValidateCurrentCandidate<TypeParam>(host));
    // Neither the sweep nor the control-word test ran.
    EXPECT_LE(Probe<TypeParam>::Calls, ValidationTraits<TypeParam>::FixedCases.size());
    // Nothing shown means that the control-word test was not reached, as it records a combination
    // before its first call.
    EXPECT_TRUE(host.shown.empty());
}

// Each test of the sequence runs alone by its name and the reference passes
// it; a name that is none of them is refused rather than passed.
TYPED_TEST(ValidationTest, EachTestOfTheSequenceRunsByItsName) {
    const std::vector<std::string> names = ValidationTestNames<TypeParam>();
    ASSERT_FALSE(names.empty());
    this->Select(TypeParam::ReferenceCandidate);
    for (const std::string& name : names) {
        PlainControlWordHost host(0);
        std::string reason;
        EXPECT_TRUE(RunValidationTest<TypeParam>(name, host, &reason)) << name << ": " << reason;
    }
    PlainControlWordHost host(0);
    EXPECT_THROW(RunValidationTest<TypeParam>("NoSuchTest", host), std::invalid_argument);
    // A test that fails says so under its own name.
    this->Select(TestFixture::Kernels::Reversed);
    std::string reason;
    EXPECT_FALSE(RunValidationTest<TypeParam>(names.front(), host, &reason));
    // Searching backwards from position 0 can match nowhere but at the start, so a result of 0
    // means that the reason begins with the test's name and a comma.
    EXPECT_EQ(reason.rfind(names.front() + ", ", 0), 0u) << reason;
}

TYPED_TEST(ValidationTest, AFaultingCandidateFailsEveryTimeAndLeavesNothingBehind) {
    using K = typename TestFixture::Kernels;
    // The user's settings, which the recovery must keep.
    RecordingHost host;
    this->Show(host, 1, 3);
    const std::uint16_t word = ReadControlWord();
    const std::uint32_t mxcsr = StartupMxcsr();  // every validation starts from it and leaves it
    for (const auto faulting : {K::ZeroDivide, K::NullWrite}) {
        // The second attempt shows that recovery from the first was complete: the guard must catch
        // again, and the registers must again come back to the same values.
        for (int attempt = 0; attempt < 2; ++attempt) {
            this->Select(faulting);
            EXPECT_FALSE(ValidateCurrentCandidate<TypeParam>(host)) << "attempt " << attempt;
            EXPECT_EQ(ReadControlWord(), word);
            EXPECT_EQ(GetMXCSR(), mxcsr);
            // The tag word holds two bits for each of the eight x87 registers, and 11 means empty.
            // 0xFFFF therefore says the stack is empty; values left on it would make later loads
            // overflow it.
            EXPECT_EQ(ReadTagWord(), 0xFFFF);
            EXPECT_TRUE(host.shown.empty()) << "the fault ends the validation in its first test";
        }
    }
    // Ordinary validations pass afterwards.
    InitialiseFpuAtStartup();
    // The earlier host still has items 1/3 selected, which no longer match the word just loaded,
    // so the passes below need a new one.
    RecordingHost fresh;
    for (const auto& candidate : TypeParam::Candidates) {
        this->Select(candidate.Routine);
        EXPECT_TRUE(FixedValuesTest<TypeParam>()) << candidate.ItemText;
        EXPECT_TRUE(ControlWordTest<TypeParam>(fresh)) << candidate.ItemText;
        EXPECT_TRUE(MXCSRTest<TypeParam>()) << candidate.ItemText;
    }
    this->Select(TypeParam::ReferenceCandidate);
    EXPECT_TRUE(ValidateCurrentCandidate<TypeParam>(fresh));
}

TEST(ValidateCurrentCandidate, CatchesFaultsThatArriveLateOrAreNotArithmetic) {
    InitialiseFpuAtStartup();
    PlainControlWordHost host(0);
    // A zero divide left pending arrives at our next x87 instruction.
    for (const TDoubleFunction faulting : {&TestPendingZeroDivide_Double, &TestIllegalInstruction_Double}) {
        DoubleFunction = faulting;
        EXPECT_FALSE(ValidateCurrentCandidate<DoublePrecision>(host));
        // Validating twice in a row checks that the first run did not leave the exception pending,
        // where it would strike an unrelated x87 instruction later.
        EXPECT_FALSE(ValidateCurrentCandidate<DoublePrecision>(host));
        EXPECT_EQ(ReadTagWord(), 0xFFFF);
    }
    // A shipped candidate must still pass in the same process after the faults.
    DoubleFunction = &RegtSubQMVIA32_1_Double;
    EXPECT_TRUE(FixedValuesTest<DoublePrecision>());
    DoubleFunction = nullptr;
}

// --- The plain host ------------------------------------------------------

TEST(PlainControlWordHost, OpensOnExtendedNearestAndAppliesOnlyAChangedSelection) {
    InitialiseFpuAtStartup();
    PlainControlWordHost host(0);
    EXPECT_EQ(host.SelectedPrecisionItem(), 2);
    EXPECT_EQ(host.SelectedRoundingItem(), 0);
    struct Step {
        bool precision;
        int item;
        std::uint16_t word;
    };
    // The steps build on each other, so their order matters: each word keeps the other field from
    // the step before. From 0x1332, rounding item 1 adds 0x0400 to give 0x1732. The first step
    // picks item 0 because item 2 is already selected and choosing it would change nothing.
    const Step steps[] = {
        // clang-format off
        {true, 0, 0x1032}, {true, 1, 0x1232}, {true, 2, 0x1332}, {false, 1, 0x1732},
        {false, 2, 0x1B32}, {false, 3, 0x1F32}, {false, 0, 0x1332},
        // clang-format on
    };
    for (const Step& s : steps) {
        s.precision ? host.SelectPrecisionItem(s.item) : host.SelectRoundingItem(s.item);
        EXPECT_EQ(ReadControlWord() & ~ReservedBit, s.word) << (s.precision ? "precision " : "rounding ") << s.item;
        // The stored default must move together with the register, otherwise code that reloads the
        // default would undo the user's selection.
        EXPECT_EQ(DefaultControlWord & ~ReservedBit, s.word);
    }
    // Selecting the selected items runs no handler: a word loaded behind
    // the host's back stays.
    LoadControlWord(0x1732);
    host.SelectPrecisionItem(2);
    host.SelectRoundingItem(0);
    // The loaded word rounds down while the host still shows nearest. Had either selection been
    // applied again, the word would have returned to 0x1332.
    EXPECT_EQ(ReadControlWord() & ~ReservedBit, 0x1732);
    InitialiseFpuAtStartup();
}

}  // namespace
}  // namespace ostravine
