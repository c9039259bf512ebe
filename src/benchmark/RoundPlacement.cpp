/*
 * Draws random, non-overlapping starts for a round's arrays, fills the operands of each precision
 * and variant at those starts in one heap block, and hands out the pointers. RoundRecords::Place
 * builds a flat list of requests, gets their starts from PlaceArrays and walks them in the same
 * order, so its two nested loops must agree. Of recomputes a position in that order and needs an
 * earlier Place. The pointers lead into the block, which the next Place writes over.
 */
#include "benchmark/RoundPlacement.h"

#include <algorithm>
#include <cstring>

#include "benchmark/BenchmarkData.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"

namespace ostravine {

namespace {

constexpr std::size_t Line = 64;
// Room for the eighteen arrays (a third of a megabyte) on any of a thousand
// pages: only the pages a round's arrays land on are ever touched.
constexpr std::size_t ArenaBytes = std::size_t{4} << 20;
constexpr int PlacementTries = 10000;

std::size_t LineBelow(std::size_t at) { return at / Line * Line; }
// Rounds up, leaving multiples alone: 130 gives 192, 128 stays 128.
std::size_t LineAbove(std::size_t at) { return (at + Line - 1) / Line * Line; }

// The arena is raw bytes, so the parts are copied in at their offsets; padding in a Record stays
// unwritten.
template <class Record>
void FillOperand(unsigned char* bytes) {
    using Element = decltype(Record::Re);
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        const Element value = static_cast<Element>(i);
        unsigned char* record = bytes + static_cast<std::size_t>(i) * sizeof(Record);
        std::memcpy(record + offsetof(Record, Re), &value, sizeof value);
        std::memcpy(record + offsetof(Record, Im), &value, sizeof value);
    }
}

}  // namespace

// Draws again on each collision, up to PlacementTries per array. The results are offsets, in the
// order of the requests.
std::vector<std::size_t> PlaceArrays(std::mt19937_64& random, std::size_t arenaBytes,
                                     const std::vector<ArrayRequest>& arrays) {
    std::vector<std::size_t> starts;
    std::vector<std::pair<std::size_t, std::size_t>> taken;  // whole lines, [begin, end)
    const std::size_t pages = arenaBytes / PlacementPage;
    for (const ArrayRequest& array : arrays) {
        // The zero test must precede the remainder, which would divide by zero; with no pages,
        // pages - 1 below would wrap around.
        if (array.Step == 0 || PlacementPage % array.Step != 0 || array.Bytes == 0 || pages == 0) {
            throw MessageError("An array that cannot be placed");
        }
        std::uniform_int_distribution<std::size_t> page(0, pages - 1);
        // A step of 64 draws from 0 to 63, a step of 16 from 0 to 255.
        std::uniform_int_distribution<std::size_t> step(0, PlacementPage / array.Step - 1);
        bool placed = false;
        for (int attempt = 0; attempt < PlacementTries && !placed; ++attempt) {
            const std::size_t start = page(random) * PlacementPage + step(random) * array.Step;
            // A start on one of the last pages can leave too little room behind it.
            if (start + array.Bytes > arenaBytes) continue;
            // Widened to whole lines: 80 bytes at 16 take [0, 128), so a start at 96 is refused
            // although no byte is shared.
            const std::size_t begin = LineBelow(start);
            const std::size_t end = LineAbove(start + array.Bytes);
            const bool overlaps = std::any_of(taken.begin(), taken.end(), [&](const auto& other) {
                return begin < other.second && other.first < end;
            });
            if (overlaps) continue;
            taken.emplace_back(begin, end);
            starts.push_back(start);
            placed = true;
        }
        if (!placed) throw MessageError("The arrays do not fit their arena");
    }
    return starts;
}

std::size_t CodeLeadOf(std::mt19937_64& random) {
    return std::uniform_int_distribution<std::size_t>(0, PlacementPage / Line - 1)(random) * Line;
}

// The spare page lets Place round the base up to a page boundary and still have ArenaBytes behind
// it.
RoundRecords::RoundRecords() : arena_(new unsigned char[ArenaBytes + PlacementPage]) {}

RoundRecords::~RoundRecords() = default;

void RoundRecords::Place(std::mt19937_64& random) {
    std::vector<ArrayRequest> requests;
    std::vector<std::size_t> strides;
    for (const std::string_view word : PrecisionWords) {
        const std::size_t stride = WithPrecisionOfWord(
            std::string(word), []<class P>(std::type_identity<P>) { return sizeof(typename P::Record); });
        for (BenchVariant variant : BenchVariants) {
            const std::size_t step = variant == BenchVariant::Aligned ? Line : 16;
            for (int role = 0; role < 3; ++role) requests.push_back({stride * BenchArraySize, step});
            strides.push_back(stride);
        }
    }
    const std::vector<std::size_t> starts = PlaceArrays(random, ArenaBytes, requests);
    // The starts are offsets, so their steps hold as addresses only from a page-aligned base.
    auto* base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(arena_.get()) + PlacementPage - 1) /
                                                  PlacementPage * PlacementPage);
    // Cleared after PlaceArrays, so that a throw there keeps the earlier placement.
    placed_.clear();
    std::size_t next = 0;
    for (const std::string_view word : PrecisionWords) {
        for (std::size_t variant = 0; variant < 2; ++variant) {
            unsigned char* x = base + starts[next];
            unsigned char* y = base + starts[next + 1];
            unsigned char* z = base + starts[next + 2];
            // The size of placed_ counts the triples done, which is the index of this one's
            // stride.
            const std::size_t stride = strides[placed_.size()];
            WithPrecisionOfWord(std::string(word), [&]<class P>(std::type_identity<P>) {
                FillOperand<typename P::Record>(x);
                FillOperand<typename P::Record>(y);
            });
            std::memset(z, 0, stride * BenchArraySize);
            placed_.push_back({x, y, z, stride});
            next += 3;
        }
    }
}

RecordsInPlace RoundRecords::Of(const std::string& precision, BenchVariant variant) const {
    std::size_t index = 0;
    for (const std::string_view word : PrecisionWords) {
        if (word == precision) {
            // The third word's aligned records are at 2 * 2 + 1 = 5.
            const std::size_t at = index * 2 + (variant == BenchVariant::Aligned ? 1 : 0);
            // Fails before the first Place, which ends in the throw below.
            if (at < placed_.size()) return placed_[at];
            break;
        }
        ++index;
    }
    throw MessageError("No records placed for " + precision);
}

}  // namespace ostravine
