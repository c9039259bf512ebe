/*
 * Draws random places for the benchmark's arrays and for its code, and checks the rules those
 * places must keep. The placement tests ask for byte counts and steps and get back start offsets,
 * which they check for bounds, step and shared cache lines. The last test goes through the record
 * store: it places the records twice with one random engine and reads them back through the
 * untyped pointers. The engines have fixed seeds, so a run can be repeated.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "benchmark/RoundPlacement.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"

namespace ostravine {
namespace {

// The eighteen arrays of a round: X, Y and Z of each precision, plain and aligned.
std::vector<ArrayRequest> RoundArrays() {
    std::vector<ArrayRequest> arrays;
    for (std::size_t bytes : {sizeof(TComplexExtended), sizeof(TComplexDouble), sizeof(TComplexSingle)}) {
        // A step of 16 lets a plain array start at any of four places in a 64-byte line; 64 pins
        // an aligned one to the start of a line.
        for (std::size_t step : {16, 64}) {
            for (int role = 0; role < 3; ++role) arrays.push_back({bytes * BenchArraySize, step});
        }
    }
    return arrays;
}

TEST(PlaceArrays, EveryArrayInsideTheArenaOnItsStepAndOnLinesOfItsOwn) {
    const std::vector<ArrayRequest> arrays = RoundArrays();
    constexpr std::size_t Arena = std::size_t{4} << 20;
    std::mt19937_64 random(7);
    std::set<std::size_t> pageOffsets;
    std::set<std::size_t> lineOffsets;
    for (int round = 0; round < 200; ++round) {
        const std::vector<std::size_t> starts = PlaceArrays(random, Arena, arrays);
        ASSERT_EQ(starts.size(), arrays.size());
        for (std::size_t i = 0; i < arrays.size(); ++i) {
            ASSERT_EQ(starts[i] % arrays[i].Step, 0u) << i;
            ASSERT_LE(starts[i] + arrays[i].Bytes, Arena) << i;
            pageOffsets.insert(starts[i] % PlacementPage);
            if (arrays[i].Step == 16) lineOffsets.insert(starts[i] % 64);
            // Comparing with the earlier arrays alone meets each pair once.
            for (std::size_t j = 0; j < i; ++j) {
                // No line holds bytes of two arrays.
                const std::size_t endI = (starts[i] + arrays[i].Bytes + 63) / 64;
                const std::size_t endJ = (starts[j] + arrays[j].Bytes + 63) / 64;
                ASSERT_TRUE(endI <= starts[j] / 64 || endJ <= starts[i] / 64) << i << " and " << j;
            }
        }
    }
    // The rounds sample the offsets within a page and within a line.
    EXPECT_GT(pageOffsets.size(), 200u);
    // Nine of the arrays have step 16, so 200 rounds give 1800 draws for these four offsets.
    EXPECT_EQ(lineOffsets, (std::set<std::size_t>{0, 16, 32, 48}));
}

TEST(PlaceArrays, RefusesWhatCannotBePlaced) {
    std::mt19937_64 random(1);
    EXPECT_THROW(PlaceArrays(random, 8192, {{4096, 16}, {4096, 16}, {4096, 16}}), MessageError) << "no room";
    EXPECT_THROW(PlaceArrays(random, 1 << 20, {{100, 48}}), MessageError) << "a step that does not divide a page";
    EXPECT_THROW(PlaceArrays(random, 1 << 20, {{100, 0}}), MessageError);
    // Asking for no arrays is no error: it gives no offsets.
    EXPECT_EQ(PlaceArrays(random, 1 << 20, {}), std::vector<std::size_t>());
}

TEST(CodeLeadOf, WholeLinesWithinAPage) {
    std::mt19937_64 random(3);
    std::set<std::size_t> leads;
    for (int i = 0; i < 2000; ++i) {
        const std::size_t lead = CodeLeadOf(random);
        ASSERT_EQ(lead % 64, 0u);
        ASSERT_LT(lead, PlacementPage);
        leads.insert(lead);
    }
    // The checks above allow only PlacementPage / 64 different values, so this count means each of
    // them was drawn.
    EXPECT_EQ(leads.size(), PlacementPage / 64);
}

template <class P>
void ExpectFilledLikeTheDataSets(const RoundRecords& records, BenchVariant variant) {
    using Record = typename P::Record;
    const RecordsInPlace placed = records.Of(P::Word, variant);
    // The typed indexing below holds only if records lie exactly one Record apart, hence an
    // ASSERT. It leaves this helper alone; the caller goes on with the next variant.
    ASSERT_EQ(placed.Stride, sizeof(Record));
    if (variant == BenchVariant::Aligned) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(placed.X) % 64, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(placed.Z) % 64, 0u);
    }
    const auto* x = static_cast<const Record*>(placed.X);
    const auto* y = static_cast<const Record*>(placed.Y);
    const auto* z = static_cast<const Record*>(placed.Z);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        const auto value = static_cast<decltype(Record::Re)>(i);
        ASSERT_EQ(x[i].Re, value) << P::Word << " " << i;
        ASSERT_EQ(x[i].Im, value) << P::Word << " " << i;
        ASSERT_EQ(y[i].Re, value) << P::Word << " " << i;
        ASSERT_EQ(y[i].Im, value) << P::Word << " " << i;
        ASSERT_EQ(z[i].Re, 0) << P::Word << " " << i;
        ASSERT_EQ(z[i].Im, 0) << P::Word << " " << i;
    }
}

TEST(RoundRecords, EachPlaceHoldsTheDataSetsValuesElsewhere) {
    RoundRecords records;
    std::mt19937_64 random(11);
    records.Place(random);
    // The pointers are kept from before the second Place, to write through now and to compare with
    // the new place at the end.
    const RecordsInPlace first = records.Of(DoublePrecision::Word, BenchVariant::Plain);
    // A body's results of an earlier round do not survive into the next.
    static_cast<TComplexDouble*>(first.Z)[5] = TComplexDouble{3, 4};
    records.Place(random);
    ForEachPrecision([&records]<class P>(std::type_identity<P>) {
        for (BenchVariant variant : BenchVariants) ExpectFilledLikeTheDataSets<P>(records, variant);
    });
    EXPECT_NE(records.Of(DoublePrecision::Word, BenchVariant::Plain).X, first.X);
    EXPECT_THROW(records.Of("Quad", BenchVariant::Plain), MessageError);
}

}  // namespace
}  // namespace ostravine
