// The timed sub-benchmark: the fastest of three runs, its conversion on the
// x87 unit, its failures, and what the timed loop does to the arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "X87Fixture.h"
#include "ScriptedCounter.h"
#include "TestKernels.h"
#include "benchmark/BenchmarkRun.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// The timed calls and, before each run, its checked pass.
constexpr std::int64_t CallsPerSubBenchmark =
    std::int64_t{BenchRuns} * ((BenchRepeats + 1) * BenchArraySize + CheckedCallsPerRun);

// Counting candidates: the first hands over to the second after a given
// number of calls by changing the current pointer, as a new selection would.
std::int64_t firstCalls = 0;
std::int64_t secondCalls = 0;
std::int64_t handOverAfter = -1;
void KERNEL_CC SecondCounting(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z);

void KERNEL_CC FirstCounting(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    z.Re = x.Re - y.Re;
    z.Im = x.Im - y.Im;
    if (++firstCalls == handOverAfter) DoubleFunction = &SecondCounting;
}

void KERNEL_CC SecondCounting(const TComplexDouble& x, const TComplexDouble& y, TComplexDouble& z) {
    z.Re = x.Re - y.Re;
    z.Im = x.Im - y.Im;
    ++secondCalls;
}

class SubBenchmarkTest : public X87Fixture {
protected:
    void SetUp() override {
        X87Fixture::SetUp();
        savedDouble_ = DoubleFunction;
        savedSingle_ = SingleFunction;
        savedExtended_ = ExtendedFunction;
        firstCalls = secondCalls = 0;
        handOverAfter = -1;
        DoubleFunction = &FirstCounting;
    }
    void TearDown() override {
        X87Fixture::TearDown();
        DoubleFunction = savedDouble_;
        SingleFunction = savedSingle_;
        ExtendedFunction = savedExtended_;
    }

    // Small arrays of our own; the loop never reads past BenchArraySize.
    static BenchmarkDataSets& Sets() {
        static BenchmarkDataSets sets;
        return sets;
    }

    TDoubleFunction savedDouble_ = nullptr;
    TSingleFunction savedSingle_ = nullptr;
    TExtendedFunction savedExtended_ = nullptr;
};

TEST_F(SubBenchmarkTest, KeepsTheFastestRunAndCallsTheCandidateForEveryElementOfEveryPass) {
    // 3 ticks at 100 ticks per second: 0.03 s, times 300.
    ScriptedCounter counter(100, ScriptedCounter::Durations({5, 3, 4}));
    EXPECT_EQ(RunSubBenchmark<DoublePrecision>(Sets().Plain<DoublePrecision>(), counter), 9);
    EXPECT_EQ(firstCalls, CallsPerSubBenchmark);
    EXPECT_EQ(counter.frequencyQueries, 1);
    EXPECT_EQ(counter.counterReads, 2 * BenchRuns);
}

TEST_F(SubBenchmarkTest, ScalesTicksToTimesThreeHundredSeconds) {
    struct Case {
        std::int64_t ticks;
        std::int64_t frequency;
        std::int32_t expected;
    };
    const Case cases[] = {
        // clang-format off
        {250, 1000, 75},  // a quarter of a second
        {0, 1000, 0},     // a run of zero ticks
        {1, 1'000'000'000, 0},
        {2'000'000'000, 1'000'000'000, 600},  // beyond 31 bits of ticks
        {7'158'278'824, 1000, 2'147'483'647},  // the largest result: 2147483647.2
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaledRunTime(c.ticks, c.frequency), c.expected) << c.ticks << " / " << c.frequency;
    }
    // And through a whole sub-benchmark, the zero-tick run being the fastest.
    DoubleFunction = &TestEmpty_Double;
    ScriptedCounter counter(1000, ScriptedCounter::Durations({4, 0, 4}));
    EXPECT_EQ(RunSubBenchmark<DoublePrecision>(Sets().Plain<DoublePrecision>(), counter), 0);
}

TEST_F(SubBenchmarkTest, ReadsTheCurrentPointerForEveryCall) {
    // Past the first run's checked pass, inside its first timed pass.
    handOverAfter = CheckedCallsPerRun + 1000;
    ScriptedCounter counter(100, ScriptedCounter::Durations({1, 1, 1}));
    RunSubBenchmark<DoublePrecision>(Sets().Plain<DoublePrecision>(), counter);
    EXPECT_EQ(firstCalls, handOverAfter);
    EXPECT_EQ(secondCalls, CallsPerSubBenchmark - handOverAfter);
}

TEST_F(SubBenchmarkTest, RaisesTheFailureMessages) {
    using Readings = ScriptedCounter::Readings;
    struct Case {
        const char* what;
        std::optional<std::int64_t> frequency;
        Readings readings;
        const char* message;
        std::int64_t calls;  // made before the failure
    };
    // A run's timed calls and its checked pass before them.
    const std::int64_t run = std::int64_t{BenchRepeats + 1} * BenchArraySize + CheckedCallsPerRun;
    const Case cases[] = {
        // clang-format off
        {"no frequency", std::nullopt, ScriptedCounter::Durations({1, 1, 1}), "QueryPerformanceFrequency failed", 0},
        {"zero frequency", 0, ScriptedCounter::Durations({1, 1, 1}), "QueryPerformanceFrequency failed", 0},
        {"first start read", 100, Readings{std::nullopt}, "QueryPerformanceCounter failed", CheckedCallsPerRun},
        {"second stop read", 100, Readings{10, 11, 20, std::nullopt}, "QueryPerformanceCounter failed", 2 * run},
        {"backwards", 100, Readings{10, 11, 20, 19}, "Tick counter wrapped around", 2 * run},
        {"backwards below zero", 100, Readings{-10, -20}, "Tick counter wrapped around", run},
        // clang-format on
    };
    for (const Case& c : cases) {
        firstCalls = 0;
        ScriptedCounter counter(c.frequency, c.readings);
        try {
            RunSubBenchmark<DoublePrecision>(Sets().Plain<DoublePrecision>(), counter);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const MessageError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.what;
        }
        EXPECT_EQ(firstCalls, c.calls) << c.what;
    }
}

// With X equal to Y a correct candidate writes zeros: every Z element of the
// set that was timed is zero afterwards, and the other set is untouched.
template <class P>
void ExpectZerosWrittenIntoTheTimedSetOnly(typename P::Function candidate) {
    using Record = typename P::Record;
    BenchmarkDataSets sets;
    const auto aligned = sets.Aligned<P>();
    const auto plain = sets.Plain<P>();
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        aligned.Z[i] = Record{5, 6};
        plain.Z[i] = Record{7, 8};
    }
    P::Current() = candidate;
    ScriptedCounter counter(100, ScriptedCounter::Durations({1, 1, 1}));
    RunSubBenchmark<P>(aligned, counter);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        ASSERT_TRUE(aligned.Z[i].Re == 0 && aligned.Z[i].Im == 0) << P::Word << " element " << i;
        ASSERT_TRUE(plain.Z[i].Re == 7 && plain.Z[i].Im == 8) << P::Word << " element " << i;
    }
}

TEST_F(SubBenchmarkTest, CopiesEveryResultIntoZ) {
    ExpectZerosWrittenIntoTheTimedSetOnly<ExtendedPrecision>(&RectSub_WAZ_IA32_Extended);
    ExpectZerosWrittenIntoTheTimedSetOnly<DoublePrecision>(&RegtSubQMVIA32_2_Double);
    ExpectZerosWrittenIntoTheTimedSetOnly<SinglePrecision>(&RectSub_WAZ_IA32_Single);
}

TEST_F(SubBenchmarkTest, PassCopiesBothFieldsWhole) {
    // Values with every byte significant, Extended ones beyond double.
    TComplexExtended x[BenchArraySize];
    TComplexExtended y[BenchArraySize];
    TComplexExtended z[BenchArraySize];
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        x[i] = {1.0L / 3 + i, -1.0L / 7 - i};
        y[i] = {0, 0};
        z[i] = {0, 0};
    }
    ExtendedFunction = &RegtSubQMVPas1_Extended;
    BenchmarkPass<ExtendedPrecision>(x, y, z);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        ASSERT_EQ(z[i].Re, x[i].Re) << i;
        ASSERT_EQ(z[i].Im, x[i].Im) << i;
    }
    TComplexSingle xs[BenchArraySize];
    TComplexSingle ys[BenchArraySize] = {};
    TComplexSingle zs[BenchArraySize] = {};
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        const auto f = static_cast<float>(i);  // exact: i is below the array's size
        xs[i] = {1.0f / 3 + f, -1.0f / 7 - f};
    }
    SingleFunction = &RegtSubQMVIA32_1_Single;
    BenchmarkPass<SinglePrecision>(xs, ys, zs);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        ASSERT_EQ(zs[i].Re, xs[i].Re) << i;
        ASSERT_EQ(zs[i].Im, xs[i].Im) << i;
    }
}

// Inputs whose value bytes are all significant and which RegtSubQMVPas1
// returns unchanged when Y is +0: normal and denormal values of both signs
// over the whole exponent range, -0 and the infinities.
template <class P>
typename P::Element PatternValue(std::int32_t i) {
    using Element = typename P::Element;
    using Limits = std::numeric_limits<Element>;
    switch (i % 8) {
        case 0: return -Element(0);
        case 1: return (i & 8) ? Limits::infinity() : -Limits::infinity();
        case 2: return Limits::denorm_min() * Element(i);
        default: {
            // A significand in (1, 4/3] times 2 to an exponent from the smallest
            // normal one to the largest: never out of range.
            const int span = Limits::max_exponent - Limits::min_exponent + 1;
            const Element value =
                std::ldexp(Element(1) + Element(1) / Element(3 + i), Limits::min_exponent - 1 + (i * 37) % span);
            return (i & 1) ? -value : value;
        }
    }
}

template <class P>
void ExpectEveryValueByteCopied(PassCopy registers) {
    using Record = typename P::Record;
    constexpr std::size_t valueBytes =
        std::is_same_v<typename P::Element, long double> ? 10 : sizeof(typename P::Element);
    auto x = std::make_unique<Record[]>(BenchArraySize);
    auto y = std::make_unique<Record[]>(BenchArraySize);
    auto z = std::make_unique<Record[]>(BenchArraySize);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        x[i] = {PatternValue<P>(i), PatternValue<P>(i + 5)};
        y[i] = {0, 0};
        std::memset(&z[i], 0x5A, sizeof(Record));
    }
    P::Current() = P::ReferenceCandidate;
    BenchmarkPassCopyingThrough<P>(registers, x.get(), y.get(), z.get());
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        ASSERT_EQ(std::memcmp(&z[i].Re, &x[i].Re, valueBytes), 0) << P::Word << " Re " << i;
        ASSERT_EQ(std::memcmp(&z[i].Im, &x[i].Im, valueBytes), 0) << P::Word << " Im " << i;
    }
}

TEST_F(SubBenchmarkTest, BothWaysOfCopyingCarryEveryValueByte) {
    // The pass takes the SSE way where the processor has SSE; the general
    // registers stay the way of a processor without it.
    for (const PassCopy registers : {PassCopy::GeneralRegisters, PassCopy::SseRegisters}) {
        SCOPED_TRACE(registers == PassCopy::SseRegisters ? "SSE registers" : "general registers");
        if (registers == PassCopy::SseRegisters && !ProcessorReportsSse()) continue;
        ExpectEveryValueByteCopied<ExtendedPrecision>(registers);
        ExpectEveryValueByteCopied<DoublePrecision>(registers);
        ExpectEveryValueByteCopied<SinglePrecision>(registers);
    }
}

template <class P>
void ExpectEverySiteCopiesWithEitherWay() {
    std::vector<const void*> codes;
    for (const PassCopy registers : {PassCopy::GeneralRegisters, PassCopy::SseRegisters}) {
        if (registers == PassCopy::SseRegisters && !ProcessorReportsSse()) continue;
        for (int site = 0; site < PassCallSites; ++site) {
            SCOPED_TRACE(std::string(P::Word) + " site " + std::to_string(site));
            const TimedPass<P> pass = TimedPass<P>::AtSite(site, registers);
            codes.push_back(pass.Code());
            auto x = std::make_unique<typename P::Record[]>(BenchArraySize);
            auto y = std::make_unique<typename P::Record[]>(BenchArraySize);
            auto z = std::make_unique<typename P::Record[]>(BenchArraySize);
            for (std::int32_t i = 0; i < BenchArraySize; ++i) {
                x[i] = {typename P::Element(3 * i + 1), typename P::Element(-2 * i)};
                y[i] = {typename P::Element(i), typename P::Element(i + 7)};
                z[i] = {-1, -1};
            }
            P::Current() = P::ReferenceCandidate;
            pass(x.get(), y.get(), z.get());
            for (std::int32_t i = 0; i < BenchArraySize; ++i) {
                ASSERT_EQ(z[i].Re, typename P::Element(2 * i + 1)) << i;
                ASSERT_EQ(z[i].Im, typename P::Element(-3 * i - 7)) << i;
            }
        }
    }
    // Single copies through general registers either way; every other
    // pass is a routine of its own, never one folded into another.
    std::sort(codes.begin(), codes.end());
    const auto distinct = static_cast<std::size_t>(std::unique(codes.begin(), codes.end()) - codes.begin());
    const bool oneWay = std::is_same_v<P, SinglePrecision> || !ProcessorReportsSse();
#if defined(__i386__)
    EXPECT_EQ(distinct, static_cast<std::size_t>(oneWay ? PassCallSites : 2 * PassCallSites));
#else
    // The compiled loop copies the same way whichever is asked.
    (void)oneWay;
    EXPECT_EQ(distinct, static_cast<std::size_t>(PassCallSites));
#endif
}

TEST_F(SubBenchmarkTest, EveryCallSiteIsAPassOfItsOwn) {
    ExpectEverySiteCopiesWithEitherWay<ExtendedPrecision>();
    ExpectEverySiteCopiesWithEitherWay<DoublePrecision>();
    ExpectEverySiteCopiesWithEitherWay<SinglePrecision>();
    EXPECT_THROW(TimedPass<DoublePrecision>::AtSite(PassCallSites, PassCopy::GeneralRegisters), std::out_of_range);
    EXPECT_THROW(TimedPass<DoublePrecision>::AtSite(-1, PassCopy::GeneralRegisters), std::out_of_range);
}

TEST(CallSiteSlots, EachRoutineKeepsASiteOfItsOwnUntilTheyRunOut) {
    struct Case {
        const char* what;
        std::vector<std::uintptr_t> routines;  // asked for in this order
        std::vector<int> sites;                // what each ask gets
    };
    const Case cases[] = {
        {"new routines take the free sites in order", {0x10, 0x20, 0x30}, {0, 1, 2}},
        {"a routine asked again keeps its site", {0x10, 0x20, 0x10, 0x20, 0x10}, {0, 1, 0, 1, 0}},
        {"once all are held, the oldest is handed out again", {0x10, 0x20, 0x30, 0x40, 0x50}, {0, 1, 2, 0, 1}},
        {"a routine whose site was taken gets another", {0x10, 0x20, 0x30, 0x40, 0x10, 0x40}, {0, 1, 2, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CallSiteSlots slots(3);
        std::vector<int> got;
        for (const std::uintptr_t routine : c.routines) got.push_back(slots.SlotOf(routine));
        EXPECT_EQ(got, c.sites);
    }
}

template <class P>
void ExpectZCorrectAfterScratchClobbered(typename P::Function clobbering, PassCopy registers) {
    using Record = typename P::Record;
    auto x = std::make_unique<Record[]>(BenchArraySize);
    auto y = std::make_unique<Record[]>(BenchArraySize);
    auto z = std::make_unique<Record[]>(BenchArraySize);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        x[i] = {typename P::Element(3 * i + 1), typename P::Element(-2 * i)};
        y[i] = {typename P::Element(i), typename P::Element(i + 7)};
        z[i] = {-1, -1};
    }
    P::Current() = clobbering;
    BenchmarkPassCopyingThrough<P>(registers, x.get(), y.get(), z.get());
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        ASSERT_EQ(z[i].Re, typename P::Element(2 * i + 1)) << P::Word << " element " << i;
        ASSERT_EQ(z[i].Im, typename P::Element(-3 * i - 7)) << P::Word << " element " << i;
    }
}

TEST_F(SubBenchmarkTest, TheLoopKeepsNothingInTheRegistersACandidateMayChange) {
    for (const PassCopy registers : {PassCopy::GeneralRegisters, PassCopy::SseRegisters}) {
        SCOPED_TRACE(registers == PassCopy::SseRegisters ? "SSE registers" : "general registers");
        if (registers == PassCopy::SseRegisters && !ProcessorReportsSse()) continue;
        ExpectZCorrectAfterScratchClobbered<ExtendedPrecision>(&TestClobbersScratch_Extended, registers);
        ExpectZCorrectAfterScratchClobbered<DoublePrecision>(&TestClobbersScratch_Double, registers);
        ExpectZCorrectAfterScratchClobbered<SinglePrecision>(&TestClobbersScratch_Single, registers);
    }
}

template <class P>
void ExpectTheLoopLeavesTheControlState(typename P::Function empty, PassCopy registers) {
    auto x = std::make_unique<typename P::Record[]>(BenchArraySize);
    auto z = std::make_unique<typename P::Record[]>(BenchArraySize);
    P::Current() = empty;
    const std::uint16_t control = ReadControlWord(), status = ReadStatusWord(), tags = ReadTagWord();
    const std::uint32_t mxcsr = MxcsrAvailable() ? GetMXCSR() : 0;
    BenchmarkPassCopyingThrough<P>(registers, x.get(), x.get(), z.get());
    EXPECT_EQ(ReadControlWord(), control) << P::Word;
    EXPECT_EQ(ReadStatusWord(), status) << P::Word;
    EXPECT_EQ(ReadTagWord(), tags) << P::Word;
    if (MxcsrAvailable()) {
        EXPECT_EQ(GetMXCSR(), mxcsr) << P::Word;
    }
}

TEST_F(SubBenchmarkTest, TheLoopItselfLeavesTheX87AndMxcsrAsTheyWere) {
    // Candidates that do nothing: whatever changes is the loop's doing. An
    // unusual MXCSR (round up, flush to zero, a sticky flag) and x87
    // settings other than the start-up ones.
    const std::uint32_t savedMxcsr = MxcsrAvailable() ? GetMXCSR() : 0;
    if (MxcsrAvailable()) SetMXCSR(0x1F80 | 0x4000 | 0x8000 | 0x0020);
    SetPrecisionControl(2);
    SetRoundingControl(3);
    for (const PassCopy registers : {PassCopy::GeneralRegisters, PassCopy::SseRegisters}) {
        if (registers == PassCopy::SseRegisters && !ProcessorReportsSse()) continue;
        ExpectTheLoopLeavesTheControlState<ExtendedPrecision>(&TestEmpty_Extended, registers);
        ExpectTheLoopLeavesTheControlState<DoublePrecision>(&TestEmpty_Double, registers);
        ExpectTheLoopLeavesTheControlState<SinglePrecision>(&TestEmpty_Single, registers);
    }
    if (MxcsrAvailable()) SetMXCSR(savedMxcsr);
}

TEST_F(SubBenchmarkTest, ConversionRoundsWithTheX87RoundingControl) {
    // 3/8 s and 5/8 s are exact; times 300 they land on 112.5 and 187.5.
    struct Case {
        std::uint8_t rounding;
        std::int32_t threeEighths;
        std::int32_t fiveEighths;
    };
    const Case cases[] = {
        // clang-format off
        {0, 112, 188},  // nearest, ties to even
        {1, 112, 187},  // down
        {2, 113, 188},  // up
        {3, 112, 187},  // toward zero
        // clang-format on
    };
    for (const Case& c : cases) {
        SetRoundingControl(c.rounding);
        EXPECT_EQ(ScaledRunTime(3, 8), c.threeEighths) << "rounding " << int{c.rounding};
        EXPECT_EQ(ScaledRunTime(5, 8), c.fiveEighths) << "rounding " << int{c.rounding};
    }
}

TEST_F(SubBenchmarkTest, ConversionStoresTheSecondsAsADouble) {
    // 5/24 s and 11/24 s times 300 are 62.5 and 137.5. Rounded to a double
    // first, the seconds give 63 and 137 under round to nearest; the
    // unrounded x87 quotient would give 62 and 138.
    SetRoundingControl(0);
    EXPECT_EQ(ScaledRunTime(5, 24), 63);
    EXPECT_EQ(ScaledRunTime(11, 24), 137);
}

}  // namespace
}  // namespace ostravine
