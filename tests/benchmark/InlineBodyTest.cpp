/*
 * Checks the loops that hold copies of a kernel's machine code in place of calls to it. A
 * routine's extent is looked up, its bytes are accepted or refused for copying, and an accepted
 * body goes into an InlineBodyLoop whose pass over the records must give exactly what calling the
 * routine gives. This is done for independent copies and for copies chained from Z to X. The last
 * test runs the whole collection of short runs with a kernel that faults, which has to fail while
 * it is still being called. The FPU is shared state, so it is set up before kernels run and again
 * after a pass.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestKernels.h"
#include "benchmark/InlineBody.h"
#include "benchmark/ShortRuns.h"
#include "kernels/Candidates.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"

namespace ostravine {
namespace {

// Gives the length of the body without its closing ret. The result is empty both when the routine
// has no extent and when its code is refused, so a caller that must tell the two apart has to ask
// for the extent itself, as the next helper does.
template <class Function>
std::optional<std::size_t> CopyableOf(Function routine) {
    const std::optional<KernelExtent> extent = KernelExtentOf(routine);
    if (!extent) return std::nullopt;
    return CopyableBodyBytes(reinterpret_cast<const unsigned char*>(extent->Entry), extent->Bytes);
}

template <class P>
void ExpectEveryCandidateCopyable() {
    for (const auto& entry : P::Candidates) {
        const std::optional<KernelExtent> extent = KernelExtentOf(entry.Routine);
        ASSERT_TRUE(extent) << entry.ItemText;
        // The closing ret is one byte and is not copied, so a body accepted in full is one byte
        // shorter than its extent.
        EXPECT_EQ(CopyableOf(entry.Routine), extent->Bytes - 1) << P::Word << " " << entry.ItemText;
    }
}

TEST(CopyableBody, EveryShippedCandidateAndTheEmptyOneCanBeCopied) {
    ExpectEveryCandidateCopyable<ExtendedPrecision>();
    ExpectEveryCandidateCopyable<DoublePrecision>();
    ExpectEveryCandidateCopyable<SinglePrecision>();
    // Zero bytes is a valid answer and differs from std::nullopt: the empty routine can be copied,
    // there is just nothing to copy.
    EXPECT_EQ(CopyableOf(DoublePrecision::LoopCostEmpty), 0u);
    // Anything but x87 work, such as a plain store through a cleared register, stays in the called loop.
    EXPECT_EQ(CopyableOf(&TestNullWrite_Double), std::nullopt);
}

TEST(CopyableBody, AcceptsOnlyX87WorkThroughTheArgumentRegistersEndingInRet) {
    // Register 2 (rdx, edx) is an argument register in both builds; 5 and 4 in neither.
    struct Case {
        const char* what;
        std::vector<unsigned char> code;
        std::optional<std::size_t> body;
    };
    // The expected figure counts the bytes before the ret: fld through Z + 8 is four bytes with it
    // and gives 3. In the last two cases the final 0xC3 belongs to the instruction before it, as
    // its ModRM or displacement byte, so it must not be taken for a ret.
    const Case cases[] = {
        // clang-format off
        {"fld1, fwait", {0xD9, 0xE8, 0x9B, 0xC3}, 3},
        {"fld through Z", {0xDD, 0x02, 0xC3}, 2},
        {"fld through Z + 8", {0xDD, 0x42, 0x08, 0xC3}, 3},
        {"fld through Z + 256", {0xDD, 0x82, 0x00, 0x01, 0x00, 0x00, 0xC3}, 6},
        {"ret alone", {0xC3}, 0},
        {"nothing", {}, std::nullopt},
        {"no closing ret", {0xD9, 0xE8}, std::nullopt},
        {"a second ret", {0xC3, 0xC3}, std::nullopt},
        {"a short jump", {0xEB, 0x00, 0xC3}, std::nullopt},
        {"a call", {0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3}, std::nullopt},
        {"instruction-pointer relative or absolute", {0xDD, 0x05, 0x00, 0x00, 0x00, 0x00, 0xC3}, std::nullopt},
        {"through the stack pointer (SIB)", {0xDD, 0x04, 0x24, 0xC3}, std::nullopt},
        {"through the frame pointer", {0xDD, 0x45, 0x08, 0xC3}, std::nullopt},
        {"ModRM missing before the ret", {0xDD, 0xC3}, std::nullopt},
        {"displacement running into the ret", {0xDD, 0x42, 0xC3}, std::nullopt},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyableBodyBytes(c.code.data(), c.code.size()), c.body) << c.what;
    }
}

// The routine must have passed CopyableOf first, because both optionals are dereferenced here
// without a check.
template <class P>
void ExpectCopiesComputeWhatCallsDo(typename P::Function routine) {
    using Record = typename P::Record;
    const KernelExtent extent = *KernelExtentOf(routine);
    const auto* code = reinterpret_cast<const unsigned char*>(extent.Entry);
    const std::size_t bytes = *CopyableBodyBytes(code, extent.Bytes);
    // Wherever in its page the loop lies, the jump back lands on its top.
    for (const int copies : {InlineBodyLoop::FewerCopies, InlineBodyLoop::MoreCopies}) {
        // The lead is the offset at which the loop starts in its page: 64 puts it near the
        // beginning, 4096 - 64 = 4032 in the last 64 bytes, so that a longer loop runs over into
        // the next page.
        const std::size_t lead = copies == InlineBodyLoop::FewerCopies ? 64 : 4096 - 64;
        std::vector<Record> x(BenchArraySize), y(BenchArraySize), called(BenchArraySize), copied(BenchArraySize);
        for (std::int32_t i = 0; i < BenchArraySize; ++i) {
            const auto f = static_cast<float>(i);  // exact: i is below the array's size
            // The operands are small multiples of a quarter, which float holds exactly. The
            // results can therefore be compared for equality in all the precisions.
            x[i] = Record{f * 1.5f, -f * 0.25f};
            y[i] = Record{0.5f - f, f * 3.0f};
            routine(x[i], y[i], called[i]);
        }
        const InlineBodyLoop loop(code, bytes, sizeof(Record), copies, BodyChain::Throughput, lead);
        loop.Pass(x.data(), y.data(), copied.data());
        // Puts the FPU back into its start-up state before the comparisons, whatever the copied
        // code left behind.
        InitialiseFpuAtStartup();
        for (std::int32_t i = 0; i < BenchArraySize; ++i) {
            ASSERT_EQ(copied[i].Re, called[i].Re) << P::Word << " " << copies << " lead " << lead << " " << i;
            ASSERT_EQ(copied[i].Im, called[i].Im) << P::Word << " " << copies << " " << i;
        }
    }
}

// In a latency loop each copy takes the Z of the copy before it as its X,
// except the first copy of a round trip, which takes its own X.
template <class P>
void ExpectLatencyCopiesChainThroughZ(typename P::Function routine) {
    using Record = typename P::Record;
    const KernelExtent extent = *KernelExtentOf(routine);
    const auto* code = reinterpret_cast<const unsigned char*>(extent.Entry);
    const std::size_t bytes = *CopyableBodyBytes(code, extent.Bytes);
    for (const int copies : {InlineBodyLoop::FewerCopies, InlineBodyLoop::MoreCopies}) {
        std::vector<Record> x(BenchArraySize), y(BenchArraySize), expected(BenchArraySize), copied(BenchArraySize);
        for (std::int32_t i = 0; i < BenchArraySize; ++i) {
            const auto f = static_cast<float>(i);  // exact: i is below the array's size
            // Whole numbers of this size stay exact in float along the whole chain, so no rounding
            // can hide or fake a difference.
            x[i] = Record{1000.0f + f, -2000.0f - f};
            y[i] = Record{1.0f, -2.0f};
        }
        for (std::int32_t i = 0; i < BenchArraySize; ++i) {
            // Records must be worked out in rising order, since each reads the result before it.
            // With n copies, record n takes its own X again and record n + 1 takes the result of
            // record n.
            const Record& from = i % copies == 0 ? x[i] : expected[i - 1];
            routine(from, y[i], expected[i]);
        }
        const InlineBodyLoop loop(code, bytes, sizeof(Record), copies, BodyChain::Latency, 4096 - 64);
        loop.Pass(x.data(), y.data(), copied.data());
        InitialiseFpuAtStartup();
        for (std::int32_t i = 0; i < BenchArraySize; ++i) {
            ASSERT_EQ(copied[i].Re, expected[i].Re) << P::Word << " " << copies << " " << i;
            ASSERT_EQ(copied[i].Im, expected[i].Im) << P::Word << " " << copies << " " << i;
        }
        // The chain really ran: the last record of a round trip is its first X less every Y of the trip.
        ASSERT_EQ(copied[copies - 1].Re, x[0].Re - static_cast<float>(copies));
    }
}

// Over the candidates whose bodies are copied; one with anything but x87
// work in its body is called instead (CopyableBody says which).
TEST(InlineBodyLoop, CopiesOnEveryRecordComputeWhatTheCallsDo) {
    InitialiseFpuAtStartup();
    // The std::type_identity argument only carries the type P into the lambda; its value is not
    // used.
    ForEachPrecision([]<class P>(std::type_identity<P>) {
        for (const auto& entry : P::Candidates) {
            if (CopyableOf(entry.Routine)) ExpectCopiesComputeWhatCallsDo<P>(entry.Routine);
        }
    });
}

TEST(InlineBodyLoop, LatencyCopiesFeedEachZIntoTheNextX) {
    InitialiseFpuAtStartup();
    ForEachPrecision([]<class P>(std::type_identity<P>) {
        for (const auto& entry : P::Candidates) {
            if (CopyableOf(entry.Routine)) ExpectLatencyCopiesChainThroughZ<P>(entry.Routine);
        }
    });
}

TEST(InlineBodyLoop, TheEmptyBodyLeavesTheRecordsAloneAndBadShapesAreRefused) {
    // Z starts with values found nowhere in X, so a stray store or a copy of X would show.
    std::vector<TComplexDouble> x(BenchArraySize, TComplexDouble{1, 2}), z(BenchArraySize, TComplexDouble{7, 9});
    const unsigned char ret = 0xC3;
    for (BodyChain chain : {BodyChain::Throughput, BodyChain::Latency}) {
        const InlineBodyLoop loop(&ret, 0, sizeof(TComplexDouble), InlineBodyLoop::MoreCopies, chain);
        loop.Pass(x.data(), x.data(), z.data());
        for (const TComplexDouble& record : z) {
            ASSERT_EQ(record.Re, 7);
            ASSERT_EQ(record.Im, 9);
        }
    }
    // A body is handed over without its ret, and the loop checks it again itself: a jump is
    // refused here too, not only by CopyableBodyBytes.
    const unsigned char jump[] = {0xEB, 0x00};
    EXPECT_THROW(InlineBodyLoop(jump, sizeof jump, 16), MessageError);
    // 7 * 142 = 994, so six records would be left over after the last full trip.
    EXPECT_THROW(InlineBodyLoop(&ret, 0, 16, 7), MessageError) << "1000 records are no whole number of trips of 7";
    EXPECT_THROW(InlineBodyLoop(&ret, 0, 0), MessageError);
    // The lead has to be a multiple of 64 and less than 4096; 100 breaks the first rule and 4096
    // the second.
    EXPECT_THROW(InlineBodyLoop(&ret, 0, 16, 25, BodyChain::Throughput, 100), MessageError) << "no whole lines";
    EXPECT_THROW(InlineBodyLoop(&ret, 0, 16, 25, BodyChain::Throughput, 4096), MessageError) << "past its page";
}

TEST(ShortRuns, ACopyableBodyThatFaultsFailsInItsCalledPassAndNeverRunsAsCopies) {
    CreateBenchmarkDataSets();
    InitialiseFpuAtStartup();
    // Both fault under the start-up word: at the kernel's FWAIT, and at the
    // next x87 instruction after the kernel returned.
    for (TDoubleFunction faulty : {&TestZeroDivide_Double, &TestPendingZeroDivide_Double}) {
        // Were the faulty kernel not copyable it would be called anyway, and the test would prove
        // nothing about copies.
        ASSERT_TRUE(CopyableOf(faulty));
        TimingLog log;
        // The sound kernel goes in first, so the faulty one is Candidates()[1] below. It is there
        // to show that a failure does not spoil the series of the others.
        log.Remember(TimedCandidate{DoublePrecision::Word, "RegtSubQMVIA32_1",
                                    RunnerOf<DoublePrecision>(&RegtSubQMVIA32_1_Double),
                                    KernelExtentOf(&RegtSubQMVIA32_1_Double), false, false});
        log.Remember(TimedCandidate{DoublePrecision::Word, "faulty", RunnerOf<DoublePrecision>(faulty),
                                    KernelExtentOf(faulty), false, false});
        RunQuality quality;
        SilentProgress progress;
        // The last argument is the number of rounds, which the three short runs per series below
        // confirm.
        CollectShortRuns(log, SystemPerformanceCounter(), quality, progress, 3);
        EXPECT_EQ(log.FindSeries(DoublePrecision::Word, "faulty", BenchVariant::Plain), nullptr);
        EXPECT_TRUE(log.Candidates()[1].Failed);
        // LoopCostName was never remembered in this log; the collection adds that series itself.
        for (const char* name : {"RegtSubQMVIA32_1", LoopCostName}) {
            const TimingSeries* series = log.FindSeries(DoublePrecision::Word, name, BenchVariant::Aligned);
            ASSERT_NE(series, nullptr) << name;
            EXPECT_EQ(series->ShortRuns.size(), 3u) << name;
            // The empty body's figure is noise about zero; its loop of n copies took time.
            EXPECT_GT(series->ShortRuns[0].NsPerCall + series->ShortRuns[0].LoopNs, 0) << name;
            if (name != std::string(LoopCostName)) {
                EXPECT_GT(series->ShortRuns[0].NsPerCall, 0) << name;
            }
        }
        // The mask keeps the six exception masks, precision, rounding and infinity control of the
        // x87 control word and leaves out the reserved bits. A fault must not leave the settings
        // changed for the code that follows.
        EXPECT_EQ(ReadControlWord() & 0x1F3F, DefaultControlWord & 0x1F3F);
    }
}

}  // namespace
}  // namespace ostravine
