// The eighteen benchmark arrays: X, Y and Z of each precision, plain and
// aligned to 64 bytes.
#pragma once

#include <cstdint>

#include "kernels/Precision.h"

namespace ostravine {

inline constexpr std::int32_t BenchArraySize = 1000;

// Process-wide data sets. Created once by the window's creation; every
// allocation is released exactly once when the program ends, however it ends.
class BenchmarkDataSets;

// Builds and fills the data sets (idempotent: a second call keeps the first set).
BenchmarkDataSets& CreateBenchmarkDataSets();
// The data sets, or null before CreateBenchmarkDataSets.
BenchmarkDataSets* BenchmarkData();
// The window's close: every aligned array gets its allocation back as its start.
void ReturnAlignedStarts();

}  // namespace ostravine
