// Pooling blocks and exports, and the tables made from them.
#include "results/ResultTables.h"

#include <algorithm>
#include <set>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

// Ranks ABIs for PoolKey's order: x86-64 before i386, with anything else last. The rank decides
// which column of a processor comes first in the tables.
int AbiRank(const std::string& abi) { return abi == X86_64Abi ? 0 : abi == I386Abi ? 1 : 2; }

// Takes the vector by value because it sorts it. It must not be empty: n / 2 - 1 would wrap, so
// Tables() checks before each call. An even count averages the middle two: {3, 1, 2, 10} sorts to
// 1, 2, 3, 10 and gives 2.5.
double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of figures kept as counts.
double MedianOfCounts(const std::map<std::int64_t, std::uint32_t>& figures, std::uint64_t total) {
    // Zero-based positions of the two middle figures, equal when the total is odd. With counts
    // {100: 2, 104: 2} and total 4 they are 1 and 2. After 100, two figures are seen, so low is
    // 100; 104 brings it to four and the result is 102.
    const std::uint64_t lowIndex = (total - 1) / 2;
    const std::uint64_t highIndex = total / 2;
    std::optional<std::int64_t> low;
    std::uint64_t seen = 0;
    for (const auto& [figure, count] : figures) {
        seen += count;
        if (!low && seen > lowIndex) low = figure;
        // low is set by now, since lowIndex is never above highIndex. The total must be the sum of
        // the counts, which AddBlock keeps true by raising Blocks together with the figure's
        // count.
        if (seen > highIndex) return (static_cast<double>(*low) + static_cast<double>(figure)) / 2;
    }
    return 0;
}

}  // namespace

// Orders the pools in the maps and the columns in the tables: processor first, then ABI, then
// version. Keeping a processor's pools together makes its columns neighbours.
bool PoolKey::operator<(const PoolKey& other) const {
    if (Processor != other.Processor) return Processor < other.Processor;
    if (Abi != other.Abi) {
        const int a = AbiRank(Abi), b = AbiRank(other.Abi);
        return a != b ? a < b : Abi < other.Abi;
    }
    // Versions compare by number, so 1.9 comes before 1.10. "1.0" and "1.00" are equal to
    // VersionBefore, so the plain text decides between them; without that the map would merge two
    // keys that operator== calls different.
    if (Version != other.Version) {
        if (VersionBefore(Version, other.Version)) return true;
        if (VersionBefore(other.Version, Version)) return false;
        return Version < other.Version;
    }
    return false;
}

void ResultCollection::AddBlock(const ResultBlock& block) {
    // A block may hold a candidate more than once (the report keeps what
    // earlier runs added); it gives one figure, its best, and one verdict.
    BlockFigures.clear();
    // These maps only collect this block's lines; the pools change afterwards, once per candidate.
    // That way repeated lines cannot count as several blocks.
    BlockVerdicts.clear();
    for (const BenchmarkResultLine& line : block.Benchmarks) {
        // A new entry starts with no figure and not failed. Failure and figure are kept apart:
        // lines of 120, failed and 115 leave 115 as the figure and also the failed flag. The index
        // is dereferenced unchecked, so each line's Word must be a known precision.
        auto& [figure, failed] = BlockFigures[{*PrecisionIndexOfWord(line.Word), line.Name}];
        if (!line.Times) {
            failed = true;
        } else if (!figure || line.Times->Sum() < *figure) {
            figure = line.Times->Sum();
        }
    }
    for (const ValidationResultLine& line : block.Validations) {
        // Starts as passed and stays so only while each line passes; one failed line fails the
        // candidate for this block.
        auto [verdict, inserted] = BlockVerdicts.try_emplace({*PrecisionIndexOfWord(line.Word), line.Name}, true);
        verdict->second = verdict->second && line.Passed;
    }
    // Looking up the pool creates it, and Tables() gives every pool a column. Leaving here keeps a
    // block without report lines from adding an empty one to the legend.
    if (BlockFigures.empty() && BlockVerdicts.empty()) return;
    auto& pool = Pools[PoolKey{block.Processor, block.Abi, block.Version}];
    for (const auto& [key, entry] : BlockFigures) {
        // The cell is created even when the candidate only failed, so it still gets a row.
        Cell& cell = pool[key];
        if (entry.first) {
            ++cell.Figures[*entry.first];
            ++cell.Blocks;
        }
        if (entry.second) ++cell.FailedBenchmarks;
    }
    for (const auto& [key, passed] : BlockVerdicts) {
        Cell& cell = pool[key];
        ++(passed ? cell.Passed : cell.Failed);
    }
}

// Only stored here. Matching waits for Tables(), because blocks added later may bring pools that
// this export belongs to.
void ResultCollection::AddExport(const TimingExportFigures& figures) { Exports.push_back(figures); }

ResultTables ResultCollection::Tables() const {
    // The exports' figures, by pool and cell.
    struct ExportCell {
        std::vector<double> Throughputs, Latencies;
        std::string ThroughputUnit, LatencyUnit;
    };
    std::map<PoolKey, std::map<CellKey, ExportCell>> exported;
    for (const TimingExportFigures& figures : Exports) {
        std::vector<PoolKey> joined;
        for (const auto& [key, cells] : Pools) {
            // Accepts the bare processor text or the same text followed by a target in brackets,
            // the form ProcessorLabel writes. The " [" in the test keeps "CPU 1" from matching
            // "CPU 10".
            const bool sameProcessor =
                key.Processor == figures.NameAndSignature || key.Processor.starts_with(figures.NameAndSignature + " [");
            // An export without a version matches every version of the pool's processor and ABI,
            // so its figures may go into several columns.
            if (sameProcessor && key.Abi == figures.Abi &&
                (figures.Version.empty() || figures.Version == key.Version)) {
                joined.push_back(key);
            }
        }
        if (joined.empty()) joined.push_back(PoolKey{figures.NameAndSignature, figures.Abi, figures.Version});
        for (const PoolKey& key : joined) {
            for (const ExportFigure& figure : figures.Figures) {
                ExportCell& cell = exported[key][{figure.Precision, figure.Candidate}];
                // One unit per cell: cycles, where any export gives them, go before times.
                const auto take = [](std::vector<double>& values, std::string& unit, const std::optional<double>& value,
                                     const std::string& valueUnit) {
                    if (!value) return;
                    // The first value sets the cell's unit. Cycles arriving later discard the
                    // values in another unit, and a value in any other differing unit is dropped.
                    // So 3.1 ns, then 9 cycles, then 3.0 ns leaves only the 9 cycles.
                    if (!unit.empty() && unit != valueUnit) {
                        if (valueUnit != "cycles") return;
                        values.clear();
                    }
                    unit = valueUnit;
                    values.push_back(*value);
                };
                take(cell.Throughputs, cell.ThroughputUnit, figure.Throughput, figure.ThroughputUnit);
                take(cell.Latencies, cell.LatencyUnit, figure.Latency, figure.LatencyUnit);
            }
        }
    }

    // The union of both sources in PoolKey order, so a pool known only from an export is sorted in
    // among the others.
    std::set<PoolKey> keys;
    for (const auto& [key, cells] : Pools) keys.insert(key);
    for (const auto& [key, cells] : exported) keys.insert(key);

    ResultTables tables;
    std::map<std::string, std::size_t> processorNumbers;
    for (const PoolKey& key : keys) {
        // The size is read before the insertion, so numbers run from 1 in order of appearance. A
        // processor's later columns get the number it already has, which matches its place in
        // Processors plus one.
        auto [number, added] = processorNumbers.try_emplace(key.Processor, processorNumbers.size() + 1);
        if (added) tables.Processors.push_back(key.Processor);
        tables.Columns.push_back({key, number->second,
                                  "P" + std::to_string(number->second) + " " + key.Abi +
                                      (key.Version.empty() ? std::string() : " " + key.Version)});
    }

    // A candidate that failed anywhere, by precision and name.
    std::set<CellKey> failedSomewhere;
    // Collected over all pools before any cell is built, so that a cell can show a failure from
    // another column. The key includes the precision, so failing in one precision does not flag
    // the candidate in another.
    for (const auto& [key, cells] : Pools) {
        for (const auto& [cellKey, cell] : cells) {
            if (cell.Failed > 0 || cell.FailedBenchmarks > 0) failedSomewhere.insert(cellKey);
        }
    }

    for (std::size_t precision = 0; precision < PrecisionWords.size(); ++precision) {
        PrecisionTable table;
        table.Precision = precision;
        std::set<std::string> candidates;
        std::set<std::size_t> columns;
        for (std::size_t column = 0; column < tables.Columns.size(); ++column) {
            const PoolKey& key = tables.Columns[column].Key;
            // Generic because Pools and exported hold different cell types under the same keys.
            // The sets remove duplicates and leave rows in name order and columns in ascending
            // order.
            const auto collect = [&](const auto& source) {
                const auto pool = source.find(key);
                if (pool == source.end()) return;
                for (const auto& [cellKey, cell] : pool->second) {
                    if (cellKey.first != precision) continue;
                    candidates.insert(cellKey.second);
                    columns.insert(column);
                }
            };
            collect(Pools);
            collect(exported);
        }
        if (candidates.empty()) continue;
        table.Candidates.assign(candidates.begin(), candidates.end());
        table.Columns.assign(columns.begin(), columns.end());
        // Every combination gets a slot; those without data stay empty, which is how a reader
        // tells "not measured" from "failed".
        table.Cells.resize(table.Candidates.size() * table.Columns.size());
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            const CellKey cellKey{precision, table.Candidates[row]};
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const PoolKey& key = tables.Columns[table.Columns[column]].Key;
                std::optional<TableCell> result;
                if (const auto pool = Pools.find(key); pool != Pools.end()) {
                    if (const auto found = pool->second.find(cellKey); found != pool->second.end()) {
                        const Cell& cell = found->second;
                        TableCell out;
                        out.Blocks = cell.Blocks;
                        if (!cell.Figures.empty()) {
                            // The map is sorted by figure, so its ends are the best and the worst.
                            const std::int64_t best = cell.Figures.begin()->first;
                            const std::int64_t worst = cell.Figures.rbegin()->first;
                            out.Best = best;
                            out.Median = MedianOfCounts(cell.Figures, cell.Blocks);
                            // A best of 50 and a worst of 61 give 22 percent, above the limit of
                            // 20, so the cell is flagged. A best of zero would divide by zero, so
                            // it counts as 100 percent if the worst is above zero, else as 0.
                            out.Spread = best > 0
                                             ? 100.0 * static_cast<double>(worst - best) / static_cast<double>(best)
                                             : (worst > 0 ? 100.0 : 0.0);
                            out.WildSpread = *out.Spread > WildSpreadPercent;
                        }
                        out.BenchmarkFailed = cell.FailedBenchmarks > 0;
                        out.Validation = cell.Failed > 0   ? Verdict::Failed
                                         : cell.Passed > 0 ? Verdict::Passed
                                                           : Verdict::None;
                        result = out;
                    }
                }
                if (const auto pool = exported.find(key); pool != exported.end()) {
                    if (const auto found = pool->second.find(cellKey); found != pool->second.end()) {
                        // A candidate known only from an export gets a cell without Best, so it
                        // shows its throughput or latency but cannot be marked fastest.
                        if (!result) result = TableCell{};
                        const ExportCell& cell = found->second;
                        if (!cell.Throughputs.empty()) {
                            result->Throughput = MedianOf(cell.Throughputs);
                            result->ThroughputUnit = cell.ThroughputUnit;
                        }
                        if (!cell.Latencies.empty()) {
                            result->Latency = MedianOf(cell.Latencies);
                            result->LatencyUnit = cell.LatencyUnit;
                        }
                    }
                }
                // Set after both sources, so that cells made from exports alone carry the flag
                // too.
                if (result) result->FailedSomewhere = failedSomewhere.contains(cellKey);
                table.Cells[row * table.Columns.size() + column] = std::move(result);
            }
        }
        // The fastest that passed, per column.
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            std::optional<std::int64_t> fastest;
            // The pass must come from this very pool: a candidate that was not validated here is
            // passed over, however quick. A failure in another pool does not exclude it.
            const auto eligible = [](const std::optional<TableCell>& cell) {
                return cell && cell->Best && cell->Validation == Verdict::Passed && !cell->BenchmarkFailed;
            };
            for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (eligible(cell) && (!fastest || *cell->Best < *fastest)) fastest = cell->Best;
            }
            if (!fastest) continue;
            // The wider of the two allowances applies: a fastest of 50 allows 1 unit, up to 51,
            // and a fastest of 300 allows 3, up to 303. The limit itself still counts as tied.
            const double window =
                static_cast<double>(*fastest) + std::max(TiedUnits, static_cast<double>(*fastest) * TiedPercent / 100);
            std::vector<std::size_t> within;
            for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (eligible(cell) && static_cast<double>(*cell->Best) <= window) within.push_back(row);
            }
            for (const std::size_t row : within) {
                // The fastest row is itself in the list, so one entry means a clear winner; with
                // more, all of them, the fastest included, are marked as tied.
                table.Cells[row * table.Columns.size() + column]->Mark =
                    within.size() == 1 ? Fastest::Yes : Fastest::Tied;
            }
        }
        tables.Tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace ostravine
