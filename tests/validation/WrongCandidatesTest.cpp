// One wrong candidate per fault class, each Failed by the test meant for it
// with a reason that says what went wrong; a correct candidate validated
// before and after each one is Passed, so no verdict depends on what ran
// before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <deque>
#include <string>
#include <vector>

#include "ValidationTestSupport.h"
#include "platform/CallArea.h"
#include "validation/StrictCases.h"
#include "validation/SweepSteps.h"
#include "validation/Validation.h"

namespace ostravine {
namespace {

using validationtest::Around;
using validationtest::RecordingHost;
using validationtest::TestKernelsOf;
using validationtest::TestOf;

// Faults only while the rounding control says "rmUp": inside
// ControlWordTest and the strict test, never under the default settings.
template <class P>
void KERNEL_CC FaultsWhenRoundingUp(const typename P::Record& x, const typename P::Record& y, typename P::Record& z) {
    // The write to address 0 is the assembly kernel's, not ours.
    const bool up = (ReadControlWord() & RoundingControlMask) == 0x0800;
    validationtest::PassOn(up ? TestKernelsOf<P>::NullWrite : P::ReferenceCandidate, &x, &y, &z);
}

// Flushes normal results a few binades above the smallest normal to zero:
// the sweep's absolute tolerance lets them through.
template <class P>
void KERNEL_CC FlushesTinyNormals(const typename P::Record& x, const typename P::Record& y, typename P::Record& z) {
    using A = Around<P>;
    using Element = typename P::Element;
    using L = std::numeric_limits<Element>;
    const auto flush = [](Element v) {
        if (std::isnormal(v) && std::ilogb(v) >= L::min_exponent + 3 && std::ilogb(v) <= L::min_exponent + 30) {
            return std::signbit(v) ? -Element(0) : Element(0);
        }
        return v;
    };
    typename P::Record r = A::Reference(A::Read(&x), A::Read(&y));
    r.Re = flush(r.Re);
    r.Im = flush(r.Im);
    A::Write(&z, r);
}

// Keeps the reference's Z, except that a part with a signalling NaN among
// its operands gets the x87's default NaN: the payload is lost where the
// invalid operation is masked. Where it is unmasked the reference's call
// faults first, as the reference does.
template <class Element>
bool IsSignallingNaN(const unsigned char* bytes) {
    // Exponent all ones; quiet bit clear, some other fraction bit set.
    if constexpr (sizeof(Element) == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes, 4);
        return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x400000u) == 0 && (bits & 0x3FFFFFu) != 0;
    } else if constexpr (std::numeric_limits<Element>::digits == 53) {
        std::uint64_t bits;
        std::memcpy(&bits, bytes, 8);
        return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (bits & 0x8000000000000ull) == 0 &&
               (bits & 0x7FFFFFFFFFFFFull) != 0;
    } else {
        std::uint64_t significand;
        std::uint16_t exponent;
        std::memcpy(&significand, bytes, 8);
        std::memcpy(&exponent, bytes + 8, 2);
        return (exponent & 0x7FFF) == 0x7FFF && (significand >> 62) == 2 && (significand << 2) != 0;
    }
}

template <class P>
void KERNEL_CC LosesSignallingPayloads(const typename P::Record& x, const typename P::Record& y,
                                       typename P::Record& z) {
    using Layout = RecordLayout<typename P::Record>;
    using Element = typename P::Element;
    validationtest::PassOn(P::ReferenceCandidate, &x, &y, &z);
    const auto* xb = reinterpret_cast<const unsigned char*>(&x);
    const auto* yb = reinterpret_cast<const unsigned char*>(&y);
    auto* zb = reinterpret_cast<unsigned char*>(&z);
    for (const std::size_t offset : {Layout::ReOffset, Layout::ImOffset}) {
        if (IsSignallingNaN<Element>(xb + offset) || IsSignallingNaN<Element>(yb + offset)) {
            const Element nan = Around<P>::DefaultNaN();
            std::memcpy(zb + offset, &nan, Layout::Value);
        }
    }
}

template <class P>
struct WrongCandidate {
    const char* name;
    typename P::Function candidate;
    const char* caughtBy;  // the test that must fail it
    const char* tells;     // a piece of the reason
};

#define OSTRAVINE_KERNEL(stem) &stem##_Extended, &stem##_Double, &stem##_Single

// The classes every precision has; each row gives the three kernels.
struct Row {
    const char* name;
    TExtendedFunction extended;
    TDoubleFunction dbl;
    TSingleFunction single;
    const char* caughtBy;
    const char* tells;
};

const Row CommonRows[] = {
    // clang-format off
    {"Y - X", OSTRAVINE_KERNEL(TestReversed), "FixedValuesTest", "Z = ("},
    {"stores nothing", OSTRAVINE_KERNEL(TestEmpty), "FixedValuesTest", "Z = ("},
    {"stores Z.Re only", OSTRAVINE_KERNEL(TestReOnly), "FixedValuesTest", "Z = ("},
    {"Re and Im swapped", OSTRAVINE_KERNEL(TestSwapped), "ReferenceSweepTest", "within"},
    {"fixed control word", OSTRAVINE_KERNEL(TestFixedControlWord), "ControlWordTest", "control word"},
    {"masks the exceptions and leaves them", OSTRAVINE_KERNEL(TestMasksExceptions), "FixedValuesTest",
     "control word"},
    {"restores rounding but not precision", OSTRAVINE_KERNEL(TestPartialRestore), "FixedValuesTest",
     "control word"},
    {"register left full when X.Re = 1", OSTRAVINE_KERNEL(TestFullWhenOne), "FixedValuesTest",
     "1 x87 register left full (tag word "},
    {"stack top moved past a full register", OSTRAVINE_KERNEL(TestTopMovedFull), "FixedValuesTest",
     "1 x87 register left full"},
    {"exception pending unless rmNearest", OSTRAVINE_KERNEL(TestPendingUnlessNearest), "ControlWordTest",
     "exception left pending"},
    {"MXCSR flag left set", OSTRAVINE_KERNEL(TestMxcsrFlag), "MXCSRTest", "MXCSR"},
    {"flush-to-zero forced", OSTRAVINE_KERNEL(TestFlushToZero), "MXCSRTest", "MXCSR"},
    {"writes 8 bytes past Z", OSTRAVINE_KERNEL(TestWritePastZ), "FixedValuesTest", "Access violation"},
    {"writes the byte before Z", OSTRAVINE_KERNEL(TestWriteBeforeZ), "FixedValuesTest", "wrote outside"},
    {"reads 8 bytes past X", OSTRAVINE_KERNEL(TestReadPastX), "FixedValuesTest", "Access violation"},
    {"writes into X", OSTRAVINE_KERNEL(TestWritesX), "FixedValuesTest", "Access violation"},
    {"x87 zero divide", OSTRAVINE_KERNEL(TestZeroDivide), "FixedValuesTest",
     "x87 floating-point exception (#MF): zero divide at TestZeroDivide_*+0x4; x87 status word"},
    {"x87 stack overflow", OSTRAVINE_KERNEL(TestStackFault), "FixedValuesTest",
     "x87 floating-point exception (#MF): invalid operation at TestStackFault_*+0x10; x87 status word"},
    {"writes to address 0", OSTRAVINE_KERNEL(TestNullWrite), "FixedValuesTest", "Access violation"},
    {"|X| - |Y|", OSTRAVINE_KERNEL(TestAbsDifference), "StrictReferenceTest", "Z = ("},
    {"masks, computes, clears the flags with FNCLEX and restores the word", OSTRAVINE_KERNEL(TestMasksAndClears),
     "StrictReferenceTest", "here, the candidate raised nothing"},
    {"+0 when X and Y are one record", OSTRAVINE_KERNEL(TestZeroWhenSame), "StrictReferenceTest",
     "(X and Y the same record): Z = ("},
    {"copies X into Z first", OSTRAVINE_KERNEL(TestCopiesXFirst), "StrictReferenceTest",
     "(Z the same record as Y): Z = ("},
    {"copies Y into Z first", OSTRAVINE_KERNEL(TestCopiesYFirst), "StrictReferenceTest",
     "(Z the same record as X): Z = ("},
    {"swaps Re and Im when X is 64-byte aligned", OSTRAVINE_KERNEL(TestWrongWhenAligned), "StrictReferenceTest",
     "(records 64-byte aligned against a guard page before them): Z = ("},
    {"reads 8 bytes before X", OSTRAVINE_KERNEL(TestReadBeforeX), "StrictReferenceTest",
     "(records 64-byte aligned against a guard page before them): Access violation (page fault, #PF) at "
     "TestReadBeforeX_"},
    {"stores into the record before Z", OSTRAVINE_KERNEL(TestStoresBeforeZ), "FixedValuesTest",
     "wrote outside Z.Re and Z.Im"},
    {"clears the MXCSR flags it finds", OSTRAVINE_KERNEL(TestClearsMxcsrFlags), "MXCSRTest",
     "MXCSR 0000003F (flags IE DE ZE OE UE PE; unmasked IE DE ZE OE UE PE; rounding nearest) loaded, 00000000 "},
    {"sets flush-to-zero unless the x87 rounds to nearest", OSTRAVINE_KERNEL(TestFtzUnlessNearest), "MXCSRTest",
     "MXCSRTest, Single/rmDown"},
    {"returns with the direction flag set", OSTRAVINE_KERNEL(TestDirectionFlag), "FixedValuesTest",
     "Calling convention broken: direction flag left set"},
    {"pops arguments that were never pushed (RET 8)", OSTRAVINE_KERNEL(TestPopsArguments), "FixedValuesTest",
     "Calling convention broken: stack pointer moved by +8 bytes"},
    {"pushes without CFI, then faults", OSTRAVINE_KERNEL(TestPushThenFault), "FixedValuesTest",
     "Access violation (page fault, #PF) at TestPushThenFault_"},
    {"keeps a temporary in its caller's frame", OSTRAVINE_KERNEL(TestCallerFrame), "FixedValuesTest",
     "Access violation (page fault, #PF) at TestCallerFrame_*+0x0: write to address "},
    {"reads, writes and puts back a word of its caller's frame", OSTRAVINE_KERNEL(TestCallerFrameRestored),
     "FixedValuesTest", "Access violation (page fault, #PF) at TestCallerFrameRestored_*+0x0: read of address "},
    {"returns with the alignment-check flag set", OSTRAVINE_KERNEL(TestAlignmentCheck), "FixedValuesTest",
     "Calling convention broken: alignment-check flag left set"},
    {"garbage in the first register the callee keeps", OSTRAVINE_KERNEL(TestClobbersPreserved0), "FixedValuesTest",
     OSTRAVINE_X86_64 ? "Calling convention broken: RBX not preserved" : "Calling convention broken: EBX not preserved"},
    {"rounds to nearest whatever the setting", OSTRAVINE_KERNEL(TestNearestAlways), "StrictReferenceTest",
     "Z = ("},
    // clang-format on
};

template <class P>
typename P::Function Of(const Row& row);
template <>
ExtendedPrecision::Function Of<ExtendedPrecision>(const Row& row) {
    return row.extended;
}
template <>
DoublePrecision::Function Of<DoublePrecision>(const Row& row) {
    return row.dbl;
}
template <>
SinglePrecision::Function Of<SinglePrecision>(const Row& row) {
    return row.single;
}

// The rows that only some ABIs have.
const std::vector<Row> SomeAbisRows = {
// clang-format off
#if OSTRAVINE_X86_64
    {"addresses X through a 32-bit register", OSTRAVINE_KERNEL(TestTruncatedPointer), "FixedValuesTest",
     "Access violation (page fault, #PF) at TestTruncatedPointer_*+0x"},
#endif
    // clang-format on
};

// A reason's piece as the precision and the system tell it: "_*" is the
// kernel's suffix, "{sigprocmask}" and "{exit}" the numbers of those system
// calls.
template <class P>
std::string Tells(const std::string& tells) {
    std::string text = tells;
    const auto replace = [&text](const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replace("_*", std::string("_") + P::Word);
    replace("{sigprocmask}", OSTRAVINE_X86_64 ? "14" : "175");
    replace("{exit}", OSTRAVINE_X86_64 ? "231" : "252");
    return text;
}

template <class P>
std::vector<WrongCandidate<P>> WrongCandidateList() {
    std::vector<WrongCandidate<P>> all;
    // Where the rows' reasons lie; a deque keeps them in place as it grows.
    static std::deque<std::string> texts;
    texts.clear();
    const auto add = [&all](const Row& row) {
        texts.push_back(Tells<P>(row.tells));
        all.push_back({row.name, Of<P>(row), row.caughtBy, texts.back().c_str()});
    };
    for (const Row& row : CommonRows) add(row);
    for (const Row& row : SomeAbisRows) add(row);
    all.push_back(
        {"flushes denormal inputs and results", &Around<P>::FlushesDenormals, "StrictReferenceTest", "Z = ("});
    all.push_back({"stores every zero as +0", &Around<P>::PositiveZeros, "StrictReferenceTest", "expected (-0"});
    all.push_back({"turns NaN inputs into the default NaN", &Around<P>::DefaultNaNs, "StrictReferenceTest", "Z = ("});
    all.push_back(
        {"swaps Re and Im when X.Re is negative", &Around<P>::SwapsWhenNegative, "StrictReferenceTest", "Z = ("});
    all.push_back({"faults only when rounding up", &FaultsWhenRoundingUp<P>, "ControlWordTest", "Single/rmUp"});
    all.push_back({"flushes tiny normal results", &FlushesTinyNormals<P>, "StrictReferenceTest", "Z = ("});
    all.push_back({"one ulp off in the binade below the largest",
                   &validationtest::InOneBinade<P>::template OneUlpOffIn<HighestBinade<typename P::Element> - 1>,
                   "StrictReferenceTest", "Z = ("});
    all.push_back({"loses the payload of a signalling NaN", &LosesSignallingPayloads<P>, "StrictReferenceTest",
                   "every exception masked): Z = ("});
    if constexpr (std::is_same_v<P, ExtendedPrecision>) {
        all.push_back(
            {"writes the padding after Z.Re", &TestWritesPadding_Extended, "FixedValuesTest", "wrote outside"});
        all.push_back({"copies X.Re when Y.Re is +0, unnormals and pseudo-NaNs included", &TestZeroShortcut_Extended,
                       "StrictReferenceTest",
                       "the reference raises invalid operation (IE) here, the candidate raised nothing"});
    }
    if constexpr (std::is_same_v<P, DoublePrecision>) {
        all.push_back({"subtracts in SSE", &TestSseRounding_Double, "StrictReferenceTest", "Z = ("});
        all.push_back({"rounds toward zero for results in [2^1022, 2^1023)",
                       &validationtest::InOneBinade<DoublePrecision>::TruncatesIn<1022>, "StrictReferenceTest",
                       "Z = ("});
        all.push_back({"leaves a zero divide pending", &TestPendingZeroDivide_Double, "FixedValuesTest",
                       "exception left pending"});
        all.push_back({"illegal instruction", &TestIllegalInstruction_Double, "FixedValuesTest",
                       "Illegal instruction (#UD) at TestIllegalInstruction_Double+0x0"});
        const struct {
            DoublePrecision::Function kernel;
            const char* name;
        } preserved[] = {
        // clang-format off
#if OSTRAVINE_X86_64
            {&TestClobbersPreserved1_Double, "RBP"}, {&TestClobbersPreserved2_Double, "R12"},
            {&TestClobbersPreserved3_Double, "R13"}, {&TestClobbersPreserved4_Double, "R14"},
            {&TestClobbersPreserved5_Double, "R15"},
#else
            {&TestClobbersPreserved1_Double, "ESI"}, {&TestClobbersPreserved2_Double, "EDI"},
            {&TestClobbersPreserved3_Double, "EBP"},
#endif
            // clang-format on
        };
        static std::vector<std::string> tells;
        tells.clear();
        for (const auto& p : preserved) tells.push_back(std::string(p.name) + " not preserved (");
        for (std::size_t i = 0; i < std::size(preserved); ++i) {
            all.push_back({preserved[i].name, preserved[i].kernel, "FixedValuesTest", tells[i].c_str()});
        }
        all.push_back({"aligned SSE load from an unaligned address", &TestUnalignedSse_Double, "FixedValuesTest",
                       "General-protection fault (#GP) at TestUnalignedSse_Double+0x0 (no data address"});
        all.push_back({"unmasked SSE zero divide", &TestSseZeroDivide_Double, "FixedValuesTest",
                       "SSE floating-point exception (#XM): zero divide at TestSseZeroDivide_Double+0x"});
        all.push_back({"stack pointer thrown away", &TestWildStackPointer_Double, "FixedValuesTest",
                       "Access violation (page fault, #PF) at TestWildStackPointer_Double+0x"});
        all.push_back({"two registers left full", &TestTwoFull_Double, "FixedValuesTest",
                       "2 x87 registers left full (tag word "});
        all.push_back({"loops forever when X.Re is negative", &TestLoopsWhenNegative_Double, "StrictReferenceTest",
                       "Did not return: no progress for 3 s, stopped at TestLoopsWhenNegative_Double+0x"});
        all.push_back({"returns with the nested-task flag set", &TestNestedTask_Double, "FixedValuesTest",
                       "Calling convention broken: nested-task flag left set"});
        all.push_back({"sets the trap flag", &TestTrapFlag_Double, "FixedValuesTest",
                       "Single-step trap (#DB: trap flag set) at TestTrapFlag_Double+0x"});
        all.push_back({"sets the alignment-check flag, then reads an unaligned word", &TestUnalignedUnderAc_Double,
                       "FixedValuesTest", "Alignment check (#AC) at TestUnalignedUnderAc_Double+0x"});
        all.push_back(
            {"breakpoint", &TestBreakpoint_Double, "FixedValuesTest", "Breakpoint (#BP) at TestBreakpoint_Double+0x"});
        all.push_back({"zeroes the first register the callee keeps", &TestZeroesPreserved0_Double, "FixedValuesTest",
                       " not preserved ("});
        all.push_back({"swaps the first two registers the callee keeps", &TestSwapsPreserved_Double, "FixedValuesTest",
                       " not preserved ("});
#if defined(_WIN64)
        all.push_back({"zeroes XMM7-XMM15", &TestZeroesXmm7To15_Double, "FixedValuesTest",
                       "Calling convention broken: XMM7 not preserved ("});
#endif
#if !defined(_WIN32)
        // Only where the system refuses a candidate's system calls (Linux
        // 5.11 on; CandidateCallTest says when not): elsewhere the first
        // hangs the run, the last ends the process.
        if (ThisThreadsCallArea().GateWorks) {
            const struct {
                const char* name;
                DoublePrecision::Function kernel;
                const char* tells;
            } calls[] = {
                // clang-format off
                {"blocks every signal, then spins", &TestBlocksSignals_Double,
                 "Did not return: no progress for 3 s, stopped at TestBlocksSignals_Double+0x"},
                {"blocks every signal, then computes and returns", &TestBlocksSignalsAndReturns_Double,
                 "Calling convention broken: system call {sigprocmask} at TestBlocksSignalsAndReturns_Double+0x"},
                {"blocks every signal, then writes to address 0", &TestBlocksSignalsThenFaults_Double,
                 "Access violation (page fault, #PF) at TestBlocksSignalsThenFaults_Double+0x"},
                {"asks for the process's end", &TestExits_Double,
                 "Calling convention broken: system call {exit} at TestExits_Double+0x"},
                // clang-format on
            };
            for (const auto& call : calls) {
                texts.push_back(Tells<P>(call.tells));
                all.push_back({call.name, call.kernel, "FixedValuesTest", texts.back().c_str()});
            }
        }
#endif
    }
    if constexpr (std::is_same_v<P, SinglePrecision>) {
        all.push_back({"subtracts in SSE", &TestSseRounding_Single, "StrictReferenceTest", "Z = ("});
    }
    return all;
}

// What a row's reason says here: nothing for the row no Windows program can
// meet (Windows hands an exception to the program on the faulting thread's
// own stack, so a thrown-away stack pointer ends the process), nor for the
// one Wine lets through (it clears the alignment-check flag at the fault
// and the candidate goes on).
std::string ReasonHere(const std::string& tells) {
#if defined(_WIN32)
    if (tells.find("TestWildStackPointer") != std::string::npos) return {};
    if (tells.find("TestUnalignedUnderAc") != std::string::npos) return {};
#endif
    return tells;
}

template <class P>
class WrongCandidates : public ::testing::Test {
protected:
    void SetUp() override {
        InitialiseFpuAtStartup();
        SSEAvailable = MxcsrAvailable();
    }
    void TearDown() override {
        P::Current() = nullptr;
        DoubleFunction = nullptr;
        SSEAvailable = false;
        InitialiseFpuAtStartup();
    }

    // The shipped RegtSubQMVIA32_2 (Double), which a register left full by
    // an earlier candidate used to fail.
    static void ExpectACorrectCandidatePasses(const char* after) {
        RecordingHost host;
        DoubleFunction = &RegtSubQMVIA32_2_Double;
        const ValidationVerdict verdict = ValidateCurrentCandidate<DoublePrecision>(host);
        EXPECT_TRUE(verdict.passed) << "RegtSubQMVIA32_2 after " << after << ": " << verdict.reason;
    }
    // The precision's reference: correct by definition, wherever it stands
    // in the list and whatever candidates are added.
    static void ExpectTheReferencePasses(const char* after) {
        RecordingHost host;
        P::Current() = P::ReferenceCandidate;
        const ValidationVerdict verdict = ValidateCurrentCandidate<P>(host);
        EXPECT_TRUE(verdict.passed) << "the reference after " << after << ": " << verdict.reason;
    }
};

using Precisions = ::testing::Types<ExtendedPrecision, DoublePrecision, SinglePrecision>;
TYPED_TEST_SUITE(WrongCandidates, Precisions);

TYPED_TEST(WrongCandidates, EachIsFailedByTheTestMeantForItAndLeavesTheNextVerdictAlone) {
    this->ExpectTheReferencePasses("nothing");
    this->ExpectACorrectCandidatePasses("nothing");
    const std::uint16_t word = SettingsWord(3, 0);
    for (const WrongCandidate<TypeParam>& wrong : WrongCandidateList<TypeParam>()) {
        const std::string tells = ReasonHere(wrong.tells);
        if (tells.empty()) continue;
        RecordingHost host;
        TypeParam::Current() = wrong.candidate;
        const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
        EXPECT_FALSE(verdict.passed) << wrong.name;
        EXPECT_EQ(TestOf(verdict.reason), wrong.caughtBy) << wrong.name << ": " << verdict.reason;
        EXPECT_NE(verdict.reason.find(tells), std::string::npos) << wrong.name << ": " << verdict.reason;
        EXPECT_NE(verdict.reason.find("X = ("), std::string::npos) << wrong.name << ": " << verdict.reason;
        // The user's items, their word and the start-up MXCSR, whatever the
        // candidate left; a fault inside ControlWordTest included.
        EXPECT_EQ(host.SelectedPrecisionItem(), 2) << wrong.name;
        EXPECT_EQ(host.SelectedRoundingItem(), 0) << wrong.name;
        EXPECT_EQ(ReadControlWord(), word | ReservedControlBit) << wrong.name;
        EXPECT_EQ(DefaultControlWord, word) << wrong.name;
        EXPECT_EQ(ReadTagWord(), AllRegistersEmpty) << wrong.name;
        if (MxcsrAvailable()) {
            EXPECT_EQ(GetMXCSR(), StartupMxcsr()) << wrong.name;
        }
        // A verdict that tells the settings it was reached under: still the
        // selected ones.
        TypeParam::Current() = TestKernelsOf<TypeParam>::Reversed;
        EXPECT_EQ(ValidateCurrentCandidate<TypeParam>(host).reason.rfind("FixedValuesTest, Extended/rmNearest: ", 0),
                  0u)
            << wrong.name;
        this->ExpectACorrectCandidatePasses(wrong.name);
    }
    this->ExpectTheReferencePasses("all of them");
}

#if defined(_WIN32)
TEST(WrongCandidatesOnWindows, AThrownAwayStackPointerEndsTheProgram) {
    std::string left;
    for (const WrongCandidate<DoublePrecision>& wrong : WrongCandidateList<DoublePrecision>()) {
        if (ReasonHere(wrong.tells).empty()) left += std::string(left.empty() ? "" : "; ") + wrong.name;
    }
    GTEST_SKIP() << "Windows delivers an exception on the faulting thread's stack, and Wine clears the "
                    "alignment-check flag at its fault and goes on: not run here: "
                 << left;
}
#endif

// The correct rows of every precision.
const Row UnusualRows[] = {
    // clang-format off
    {"overwrites every caller-saved register", OSTRAVINE_KERNEL(TestClobbersScratch), nullptr, nullptr},
    {"an aligned SSE store on its stack, aligned as at entry", OSTRAVINE_KERNEL(TestAlignedSse), nullptr, nullptr},
    {"FXSAVE and FXRSTOR on its stack", OSTRAVINE_KERNEL(TestFxsave), nullptr, nullptr},
    {"reads a constant from its own data", OSTRAVINE_KERNEL(TestOwnConstant), nullptr, nullptr},
    {"calls a local helper", OSTRAVINE_KERNEL(TestLocalHelper), nullptr, nullptr},
#if OSTRAVINE_X86_64 && !defined(_WIN32)
    {"keeps its pointers in the 128-byte red zone", OSTRAVINE_KERNEL(TestRedZone), nullptr, nullptr},
#endif
    // clang-format on
};

// What the contract allows, however unusual: the stack top moved over empty
// registers, a register freed instead of popped, the rows above, and (where
// the sweep is short enough for a test) a candidate some 60 times slower
// than the shipped ones, which no watchdog may take for one that does not
// return.
TYPED_TEST(WrongCandidates, UnusualButCorrectCandidatesPass) {
    std::vector<std::pair<const char*, typename TypeParam::Function>> unusual = {
        {"stack top moved over empty registers", TestKernelsOf<TypeParam>::TopMovedEmpty},
        {"frees a register instead of popping it", TestKernelsOf<TypeParam>::FreesRegisters},
    };
    for (const Row& row : UnusualRows) unusual.push_back({row.name, Of<TypeParam>(row)});
    if constexpr (std::is_same_v<TypeParam, SinglePrecision>) {
        unusual.push_back({"60 times slower", TestKernelsOf<TypeParam>::Slow});
    }
    for (const auto& [name, candidate] : unusual) {
        RecordingHost host;
        TypeParam::Current() = candidate;
        const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
        EXPECT_TRUE(verdict.passed) << name << ": " << verdict.reason;
    }
}

// A fault inside ControlWordTest ends the validation there, but the groups
// show the saved items again and their word is loaded.
TYPED_TEST(WrongCandidates, AFaultInsideControlWordTestPutsTheSavedItemsBack) {
    RecordingHost host;
    host.SelectPrecisionItem(1);
    host.SelectRoundingItem(3);
    TypeParam::Current() = &FaultsWhenRoundingUp<TypeParam>;
    const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
    EXPECT_FALSE(verdict.passed);
    EXPECT_EQ(TestOf(verdict.reason), "ControlWordTest") << verdict.reason;
    EXPECT_NE(verdict.reason.find("Single/rmUp"), std::string::npos) << verdict.reason;
    EXPECT_EQ(host.SelectedPrecisionItem(), 1);
    EXPECT_EQ(host.SelectedRoundingItem(), 3);
    EXPECT_EQ(ReadControlWord(), SettingsWord(2, 3) | ReservedControlBit);
    EXPECT_EQ(DefaultControlWord, SettingsWord(2, 3));
    // The same routine is judged the same way next time, and a correct one passes.
    EXPECT_EQ(ValidateCurrentCandidate<TypeParam>(host).reason, verdict.reason);
    TypeParam::Current() = TypeParam::ReferenceCandidate;
    EXPECT_TRUE(ValidateCurrentCandidate<TypeParam>(host).passed);
}

// A validation starts from the word of the selected items, never from the
// one the last candidate left, nor from a polluted DefaultControlWord.
TYPED_TEST(WrongCandidates, AValidationStartsFromTheSelectedItemsWhateverWasLeft) {
    RecordingHost host;
    host.SelectRoundingItem(1);  // "rmDown"
    LoadControlWord(0x037F);     // all masked, round to nearest: as a candidate might leave it
    DefaultControlWord = 0x003F;
    TypeParam::Current() = TestKernelsOf<TypeParam>::ZeroDivide;
    const ValidationVerdict verdict = ValidateCurrentCandidate<TypeParam>(host);
    EXPECT_FALSE(verdict.passed);
    EXPECT_NE(verdict.reason.find("Extended/rmDown"), std::string::npos) << verdict.reason;
    EXPECT_NE(verdict.reason.find("zero divide"), std::string::npos) << verdict.reason;
    EXPECT_EQ(DefaultControlWord, SettingsWord(3, 1));
}

TEST(FailureReason, TellsTheTestTheSettingTheInputsAndTheResult) {
    InitialiseFpuAtStartup();
    RecordingHost host;
    DoubleFunction = &TestReversed_Double;
    const ValidationVerdict verdict = ValidateCurrentCandidate<DoublePrecision>(host);
    EXPECT_EQ(
        verdict.reason,
        "FixedValuesTest, Extended/rmNearest: "
        "X = (1 [3FF0000000000000], 2 [4000000000000000]), Y = (3 [4008000000000000], 4 [4010000000000000]): "
        "Z = (2 [4000000000000000], 2 [4000000000000000]), expected (-2 [C000000000000000], -2 [C000000000000000])");
    DoubleFunction = nullptr;
}

TEST(FailureReason, TellsTheFaultAndWhereItHappened) {
    InitialiseFpuAtStartup();
    RecordingHost host;
    SingleFunction = &TestNullWrite_Single;
    const ValidationVerdict verdict = ValidateCurrentCandidate<SinglePrecision>(host);
    // The fault as the processor raised it, where in the kernel (after the
    // XOR that clears Z's register: 3 bytes on x86-64, 2 on i386) and the
    // data address it wrote to.
    EXPECT_EQ(verdict.reason,
              std::string("FixedValuesTest, Extended/rmNearest: X = (1 [3F800000], 1 [3F800000]), "
                          "Y = (1 [3F800000], 1 [3F800000]): Access violation (page fault, #PF) at ") +
                  (OSTRAVINE_X86_64 ? "TestNullWrite_Single+0x3: write to address 0000000000000000 (not mapped)"
                                    : "TestNullWrite_Single+0x2: write to address 00000000 (not mapped)"));
    SingleFunction = nullptr;
}

// Fault at the first check of the sweep whose X.Re, or X.Im, exceeds 2 (no
// fixed case has one): the one in its first row, the other in a later row.
void KERNEL_CC FaultsAboveTwo(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    const bool above = Around<DoublePrecision>::Read(&x).Re > 2;
    validationtest::PassOn(above ? &TestNullWrite_Double : &RegtSubQMVPas1_Double, &x, &y, &z);
}
void KERNEL_CC FaultsAboveTwoInIm(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    const bool above = Around<DoublePrecision>::Read(&x).Im > 2;
    validationtest::PassOn(above ? &TestNullWrite_Double : &RegtSubQMVPas1_Double, &x, &y, &z);
}

std::string BytesText(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(bits));
    return std::string("[") + hex + "]";
}

TEST(FailureReason, AFaultInTheSweepTellsTheXOfItsCheck) {
    InitialiseFpuAtStartup();
    const std::vector<double> values = SweepValues<DoublePrecision>();
    double firstAboveTwo = 0;
    for (const double value : values) {
        if (value > 2) {
            firstAboveTwo = value;
            break;
        }
    }
    ASSERT_GT(firstAboveTwo, 2);
    const struct {
        DoublePrecision::Function candidate;
        double re, im;
    } cases[] = {
        // clang-format off
        {&FaultsAboveTwo, firstAboveTwo, values.front()},
        {&FaultsAboveTwoInIm, values.front(), firstAboveTwo},
        // clang-format on
    };
    for (const auto& c : cases) {
        RecordingHost host;
        DoubleFunction = c.candidate;
        const ValidationVerdict verdict = ValidateCurrentCandidate<DoublePrecision>(host);
        const std::string xPart = "ReferenceSweepTest, Extended/rmNearest: X = (";
        ASSERT_EQ(verdict.reason.rfind(xPart, 0), 0u) << verdict.reason;
        const std::size_t re = verdict.reason.find('[');
        const std::size_t im = verdict.reason.find('[', re + 1);
        EXPECT_EQ(verdict.reason.find(BytesText(c.re) + ", "), re) << verdict.reason;
        EXPECT_EQ(verdict.reason.find(BytesText(c.im) + "), Y = "), im) << verdict.reason;
        EXPECT_NE(verdict.reason.find("Access violation"), std::string::npos) << verdict.reason;
    }
    DoubleFunction = nullptr;
}

// The pairs kept in the strict table for double rounding are what they
// claim: at 64-bit precision, rounding to nearest, the x87 result rounded
// again to a double differs from the difference rounded once (as SSE does).
TEST(StrictTable, DoubleRoundingPairsRoundOtherwiseThanOnce) {
    InitialiseFpuAtStartup();
    const std::vector<StrictPair<double>> pairs = DoubleRoundingPairs();
    ASSERT_FALSE(pairs.empty());
    for (const StrictPair<double>& pair : pairs) {
        const TComplexDouble x{pair.First, pair.First}, y{pair.Second, pair.Second};
        TComplexDouble twice{}, once{};
        RegtSubQMVPas1_Double(x, y, twice);
        TestSseRounding_Double(x, y, once);
        EXPECT_NE(twice.Re, once.Re) << pair.First << " - " << pair.Second;
    }
}

TEST(StrictTable, EveryShippedCandidatePassesIt) {
    InitialiseFpuAtStartup();
    for (const auto& c : ExtendedCandidates) {
        ExtendedFunction = c.Routine;
        std::string reason;
        EXPECT_TRUE(StrictReferenceTest<ExtendedPrecision>(&reason)) << c.ItemText << ": " << reason;
    }
    for (const auto& c : DoubleCandidates) {
        DoubleFunction = c.Routine;
        std::string reason;
        EXPECT_TRUE(StrictReferenceTest<DoublePrecision>(&reason)) << c.ItemText << ": " << reason;
    }
    for (const auto& c : SingleCandidates) {
        SingleFunction = c.Routine;
        std::string reason;
        EXPECT_TRUE(StrictReferenceTest<SinglePrecision>(&reason)) << c.ItemText << ": " << reason;
    }
    // It leaves the word it found.
    EXPECT_EQ(ReadControlWord(), StartupControlWord | ReservedControlBit);
    ExtendedFunction = nullptr;
    DoubleFunction = nullptr;
    SingleFunction = nullptr;
}

// --- Every binade -----------------------------------------------------------

template <class P>
class Binades : public ::testing::Test {
protected:
    void SetUp() override { InitialiseFpuAtStartup(); }
    void TearDown() override {
        P::Current() = nullptr;
        InitialiseFpuAtStartup();
    }
};
TYPED_TEST_SUITE(Binades, Precisions);

// The reference's difference of a pair, at full precision, rounding to
// nearest, every exception masked.
template <class P>
typename P::Record ReferenceOf(const StrictPair<typename P::Element>& pair) {
    using Layout = RecordLayout<typename P::Record>;
    unsigned char x[sizeof(typename P::Record)] = {}, y[sizeof x] = {}, z[sizeof x] = {};
    Layout::Put(x, Layout::ReOffset, pair.First);
    Layout::Put(y, Layout::ReOffset, pair.Second);
    const ControlWordScope masked(AllMaskedControlWord);
    CallOnBytes(P::ReferenceCandidate, x, y, z);
    typename P::Record r;
    std::memcpy(&r, z, sizeof r);
    return r;
}

// Every binade of the type is met as X, as Y and as the difference, and at
// least one difference of each binade's own pairs is exact, so that it
// lands there under every setting: any wrong bit of a result of any
// binade then shows.
TYPED_TEST(Binades, EveryBinadeIsReachedByOperandsAndResults) {
    using Element = typename TypeParam::Element;
    constexpr int lowest = LowestBinade<Element>, highest = HighestBinade<Element>;
    const std::size_t count = static_cast<std::size_t>(highest - lowest + 1);
    std::vector<bool> asX(count), asY(count), asResult(count), exactInOwn(count);
    for (int e = lowest; e <= highest; ++e) {
        const std::vector<StrictPair<Element>> pairs = BinadePairs<TypeParam>(e);
        ASSERT_LE(pairs.size(), 32u) << e;
        for (const StrictPair<Element>& pair : pairs) {
            const auto mark = [&](std::vector<bool>& seen, const Element& value) {
                const std::optional<int> b =
                    validationtest::BinadeOfBytes<Element>(reinterpret_cast<const unsigned char*>(&value));
                if (b) seen[static_cast<std::size_t>(*b - lowest)] = true;
                return b;
            };
            mark(asX, pair.First);
            mark(asY, pair.Second);
            const typename TypeParam::Record r = ReferenceOf<TypeParam>(pair);
            const std::optional<int> b = mark(asResult, r.Re);
            if (b == e && std::ldexp(std::trunc(std::ldexp(r.Re, 3 - e)), e - 3) == r.Re) {
                exactInOwn[static_cast<std::size_t>(e - lowest)] = true;
            }
        }
    }
    for (int e = lowest; e <= highest; ++e) {
        const std::size_t i = static_cast<std::size_t>(e - lowest);
        EXPECT_TRUE(asX[i]) << "binade " << e << " as X";
        EXPECT_TRUE(asY[i]) << "binade " << e << " as Y";
        EXPECT_TRUE(asResult[i]) << "binade " << e << " as a result";
        EXPECT_TRUE(exactInOwn[i]) << "binade " << e << ": no short exact result among its own pairs";
    }
}

// The bytes of the parts of "expected (a [HEX], b [HEX])" in a reason.
template <class Element>
std::vector<std::vector<unsigned char>> ExpectedParts(const std::string& reason) {
    std::vector<std::vector<unsigned char>> parts;
    std::size_t at = reason.find("expected (");
    while (at != std::string::npos && parts.size() < 2) {
        const std::size_t open = reason.find('[', at), close = reason.find(']', open);
        if (open == std::string::npos || close == std::string::npos) break;
        const std::string hex = reason.substr(open + 1, close - open - 1);
        std::vector<unsigned char> bytes(hex.size() / 2);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[bytes.size() - 1 - i] = static_cast<unsigned char>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        }
        parts.push_back(bytes);
        at = close;
    }
    return parts;
}

// A one-ulp error confined to one binade, chosen at random (a fixed seed),
// at the bottom of the denormals, at the smallest normal and at the top: the
// strict test fails it on a result of that binade, naming the inputs.
TYPED_TEST(Binades, AOneUlpErrorInAnySingleBinadeIsFailed) {
    using Element = typename TypeParam::Element;
    constexpr int lowest = LowestBinade<Element>, highest = HighestBinade<Element>;
    std::vector<int> binades = {lowest, std::numeric_limits<Element>::min_exponent - 1, highest};
    std::mt19937 random(34);
    std::uniform_int_distribution<int> any(lowest, highest);
    const int randomCount = std::is_same_v<TypeParam, DoublePrecision> ? 16 : 6;
    for (int i = 0; i < randomCount; ++i) binades.push_back(any(random));
    TypeParam::Current() = &validationtest::InOneBinade<TypeParam>::OneUlpOff;
    for (const int binade : binades) {
        validationtest::InOneBinade<TypeParam>::Binade = binade;
        std::string reason;
        EXPECT_FALSE(StrictReferenceTest<TypeParam>(&reason)) << "binade " << binade;
        EXPECT_EQ(TestOf(reason), "StrictReferenceTest") << reason;
        EXPECT_NE(reason.find(": X = ("), std::string::npos) << reason;
        bool inIt = false;
        for (const std::vector<unsigned char>& part : ExpectedParts<Element>(reason)) {
            inIt = inIt || validationtest::BinadeOfBytes<Element>(part.data()) == binade;
        }
        EXPECT_TRUE(inIt) << "binade " << binade << ": " << reason;
    }
}

// The strict test says how many checks it made: every call of the
// candidate, no fewer than its binades' checks under their settings.
TYPED_TEST(Binades, TheStrictTestCountsItsChecks) {
    using Element = typename TypeParam::Element;
    validationtest::Probe<TypeParam>::Reset();
    TypeParam::Current() = &validationtest::Probe<TypeParam>::Candidate;
    std::uint64_t checks = 0;
    std::string reason;
    ASSERT_TRUE(StrictReferenceTest<TypeParam>(&reason, &checks)) << reason;
    EXPECT_EQ(checks, validationtest::Probe<TypeParam>::Calls);
    std::uint64_t binadeChecks = 0;
    for (int e = LowestBinade<Element>; e <= HighestBinade<Element>; ++e) {
        binadeChecks += (BinadePairs<TypeParam>(e).size() + 1) / 2;
    }
    EXPECT_GE(checks, binadeChecks * ValidationTraits<TypeParam>::BinadeSettings);
    std::printf("StrictReferenceTest of %s: %llu checks, %llu of them on %d binades\n", TypeParam::Word,
                static_cast<unsigned long long>(checks),
                static_cast<unsigned long long>(binadeChecks * ValidationTraits<TypeParam>::BinadeSettings),
                HighestBinade<Element> - LowestBinade<Element> + 1);
}

// --- Signalling NaNs ---------------------------------------------------------

// Each pair raises the invalid operation on the reference under every one
// of the twelve settings: there the candidate has to raise too.
TYPED_TEST(Binades, EverySignallingNaNPairRaisesTheInvalidOperation) {
    using Layout = RecordLayout<typename TypeParam::Record>;
    const std::vector<StrictPair<typename TypeParam::Element>> pairs = SignallingNaNPairs<TypeParam>();
    ASSERT_FALSE(pairs.empty());
    for (const std::uint8_t precision : PrecisionControlOfItem) {
        for (std::uint8_t rounding = 0; rounding < 4; ++rounding) {
            const std::uint16_t word = SettingsWord(precision, rounding);
            for (const auto& pair : pairs) {
                unsigned char x[sizeof(typename TypeParam::Record)] = {}, y[sizeof x] = {}, z[sizeof x] = {};
                Layout::Put(x, Layout::ReOffset, pair.First);
                Layout::Put(y, Layout::ReOffset, pair.Second);
                LoadControlWord(word | ExceptionMaskBits);
                ClearFpuExceptions();
                CallOnBytes(TypeParam::ReferenceCandidate, x, y, z);
                EXPECT_NE(ReadStatusWord() & 0x0001, 0) << word;
                ClearFpuExceptions();
                LoadControlWord(StartupControlWord);
            }
        }
    }
}

// Which NaN the x87 keeps of two depends on the sequence: from memory by
// FSUB (the reference), a signalling NaN gives way to the quiet one in the
// register; loaded into registers first, the larger significand wins. The
// shipped RegtSubQMVIA32_2 loads all four operands first, so with the
// invalid operation masked it keeps another NaN than the reference on some
// pairs, as do a candidate that loads both operands of each part and one
// that subtracts the other way round. Under the twelve settings, which
// unmask the invalid operation, all of them fault on each such pair, as the
// reference does, and with it masked each keeps one of the two NaNs: they
// pass.
TEST(SignallingNaNs, TheNaNKeptOfTwoMayBeEitherOperandsQuieted) {
    InitialiseFpuAtStartup();
    const std::vector<StrictPair<double>> pairs = SignallingNaNPairs<DoublePrecision>();
    for (const TDoubleFunction candidate :
         {&RegtSubQMVIA32_2_Double, &TestLoadsBoth_Double, &TestReverseOrder_Double}) {
        int otherNaN = 0;
        const ControlWordScope masked(AllMaskedControlWord);
        for (const StrictPair<double>& pair : pairs) {
            unsigned char x[16] = {}, y[16] = {}, reference[16] = {}, z[16] = {};
            std::memcpy(x, &pair.First, 8);
            std::memcpy(y, &pair.Second, 8);
            CallOnBytes(&RegtSubQMVPas1_Double, x, y, reference);
            CallOnBytes(candidate, x, y, z);
            ClearFpuExceptions();
            otherNaN += std::memcmp(reference, z, 8) != 0;
        }
        EXPECT_GT(otherNaN, 0) << "the premise: another NaN on some pair";
        DoubleFunction = candidate;
        std::string reason;
        EXPECT_TRUE(StrictReferenceTest<DoublePrecision>(&reason)) << reason;
    }
    DoubleFunction = nullptr;
}

}  // namespace
}  // namespace ostravine
