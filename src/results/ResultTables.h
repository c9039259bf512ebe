// Blocks of many result files and exports pooled by processor, ABI and version; the candidate x processor tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "results/ResultText.h"
#include "results/TimingExports.h"

namespace ostravine {

// Blocks that disagree more than this (in percent of the best) are flagged.
inline constexpr double WildSpreadPercent = 20.0;

// Candidates whose best figures lie within this of the fastest's (in the
// report's units; or within TiedPercent of it, whichever is more) are tied:
// the README calls a difference of one unit noise.
inline constexpr double TiedUnits = 1.0;
inline constexpr double TiedPercent = 1.0;

enum class Verdict { None, Passed, Failed };
enum class Fastest { No, Yes, Tied };

struct PoolKey {
    std::string Processor;
    std::string Abi;
    std::string Version;
    bool operator<(const PoolKey& other) const;
    bool operator==(const PoolKey&) const = default;
};

struct TableCell {
    std::size_t Blocks = 0;            // blocks with a figure of the candidate
    std::optional<std::int64_t> Best;  // run time (plain + aligned), lowest of the blocks
    std::optional<double> Median;
    std::optional<double> Spread;  // percent: (worst - best) / best
    bool WildSpread = false;
    bool BenchmarkFailed = false;        // a block holds its "Failed 9999 9999" line
    Verdict Validation = Verdict::None;  // of this pool's validation blocks: Failed if any failed
    bool FailedSomewhere = false;        // failed in some pool, validation or benchmark
    Fastest Mark = Fastest::No;
    std::optional<double> Throughput;  // from the exports, median of them
    std::string ThroughputUnit;
    std::optional<double> Latency;
    std::string LatencyUnit;
};

struct PrecisionTable {
    std::size_t Precision = 0;                    // into PrecisionWords
    std::vector<std::string> Candidates;          // rows, by name
    std::vector<std::size_t> Columns;             // into ResultTables::Columns
    std::vector<std::optional<TableCell>> Cells;  // Candidates.size() x Columns.size(), row by row
    const std::optional<TableCell>& At(std::size_t row, std::size_t column) const {
        return Cells[row * Columns.size() + column];
    }
};

struct TableColumn {
    PoolKey Key;
    std::size_t ProcessorNumber = 0;  // 1-based, into ResultTables::Processors
    std::string Label;                // "P1 x86-64 1.2.0"
};

struct ResultTables {
    std::vector<std::string> Processors;
    std::vector<TableColumn> Columns;
    std::vector<PrecisionTable> Tables;  // in the precisions' order; only those with cells
};

// What every block and export adds; kept per cell, as counts of each
// figure, so that its size follows the table and not the input. A cell is
// a few dozen bytes: the candidate's name is kept once, however many
// processors ran it, and the cells of a pool lie side by side.
class ResultCollection {
public:
    void AddBlock(const ResultBlock& block);
    // Joins the pools of the same processor and ABI (and version, when the
    // export names one) once all blocks are in; with none, a pool of its own.
    void AddExport(const TimingExportFigures& figures);
    ResultTables Tables() const;
    std::size_t PoolCount() const { return Pools.size(); }

private:
    struct Cell {
        std::vector<std::pair<std::int64_t, std::uint32_t>> Figures;  // figure -> blocks, by figure
        std::uint32_t Blocks = 0;
        std::uint32_t FailedBenchmarks = 0;
        std::uint32_t Passed = 0;
        std::uint32_t Failed = 0;
    };
    // Precision and candidate: the name's number in Names.
    using CellKey = std::pair<std::uint32_t, std::uint32_t>;
    using PoolCells = std::vector<std::pair<CellKey, Cell>>;  // by key
    std::uint32_t NameNumber(const std::string& name);
    static const Cell* Find(const PoolCells& cells, CellKey key);

    std::vector<std::string> Names;
    std::map<std::string, std::uint32_t, std::less<>> NameNumbers;
    std::map<PoolKey, PoolCells> Pools;
    std::vector<TimingExportFigures> Exports;
    // One block's lines per candidate, reused from block to block.
    std::map<CellKey, std::pair<std::optional<std::int64_t>, bool>> BlockFigures;
    std::map<CellKey, bool> BlockVerdicts;
};

}  // namespace ostravine
