// Where a round of short runs puts its records and its copied loops. A
// body's cost moves with where its records and its code lie (by as much as
// a sixth of a cycle for a Double body), and a placement that stays put for
// a whole launch makes every round of that launch agree on a figure that
// the next launch, placed elsewhere, does not reproduce. Each round places
// them afresh, so that the rounds sample the placements and one launch's
// interval covers what a relaunch shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "benchmark/Timings.h"

namespace ostravine {

// One array to place: its length, and the step its start keeps (16 for a
// record wherever an allocator puts it, 64 for one aligned to a cache line).
struct ArrayRequest {
    std::size_t Bytes = 0;
    std::size_t Step = 16;
};

inline constexpr std::size_t PlacementPage = 4096;

// Starts for the arrays in an arena of `arenaBytes`: each on a page chosen
// at random and at a random multiple of its step within that page, none
// overlapping another (nor sharing a cache line with it), all inside the
// arena. Throws MessageError when the arena cannot hold them.
std::vector<std::size_t> PlaceArrays(std::mt19937_64& random, std::size_t arenaBytes,
                                     const std::vector<ArrayRequest>& arrays);

// Bytes ahead of a copied loop's entry in its pages: a random whole number
// of cache lines within a page, so that the loop's page offset changes round
// by round while its top still starts a line (one that crosses a line
// costs a cycle a round trip, which is no property of the body).
std::size_t CodeLeadOf(std::mt19937_64& random);

// Where the records of a precision and variant lie, for a copied body.
struct RecordsInPlace {
    const void* X = nullptr;
    const void* Y = nullptr;
    void* Z = nullptr;
    std::size_t Stride = 0;
};

// X, Y and Z of every precision and variant in an arena of their own, with
// the values of the benchmark's data sets (X[i] and Y[i] hold Re = Im = i, Z
// zero), placed afresh by each Place.
class RoundRecords {
public:
    RoundRecords();
    ~RoundRecords();
    RoundRecords(const RoundRecords&) = delete;
    RoundRecords& operator=(const RoundRecords&) = delete;

    void Place(std::mt19937_64& random);
    RecordsInPlace Of(const std::string& precision, BenchVariant variant) const;

private:
    std::unique_ptr<unsigned char[]> arena_;
    std::vector<RecordsInPlace> placed_;  // precision by precision, plain then aligned
};

}  // namespace ostravine
