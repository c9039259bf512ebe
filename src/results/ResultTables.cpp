// Pooling blocks and exports, and the tables made from them.
#include "results/ResultTables.h"

#include <algorithm>
#include <set>

#include "kernels/Precision.h"

namespace ostravine {

namespace {

// Gathers parsed blocks and exports into pools by processor, ABI and version, then turns them into
// one table per precision. AddBlock folds a block into sorted per-pool cells of counted figures
// and verdicts; AddExport just stores the export, because which pools it joins depends on the
// blocks present when Tables runs. Tables matches exports to pools, merges both into one ordered
// list of columns, fills the cells and marks the fastest candidates. Candidate names are shared as
// numbers across pools, and PoolKey's order decides the order of the columns.
int AbiRank(const std::string& abi) { return abi == X86_64Abi ? 0 : abi == I386Abi ? 1 : 2; }

// Takes its own copy because it sorts. The list must hold at least one value: with none, the even
// branch would index before the start. Tables checks for that before both calls.
double MedianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The median of figures kept as counts.
double MedianOfCounts(const std::vector<std::pair<std::int64_t, std::uint32_t>>& figures, std::uint64_t total) {
    // The two middle positions of the expanded list, the same one when total is odd. Counts {48:
    // 2, 51: 2} with total 4 give positions 1 and 2: seen reaches 2 at 48, which sets low, then 4
    // at 51, which returns 49.5. The total must be the sum of the counts, as Cell::Blocks is.
    const std::uint64_t lowIndex = (total - 1) / 2;
    const std::uint64_t highIndex = total / 2;
    std::optional<std::int64_t> low;
    std::uint64_t seen = 0;
    for (const auto& [figure, count] : figures) {
        seen += count;
        if (!low && seen > lowIndex) low = figure;
        if (seen > highIndex) return (static_cast<double>(*low) + static_cast<double>(figure)) / 2;
    }
    return 0;
}

}  // namespace

// Processor comes first so that the columns of one processor stand together, which the numbering
// in Tables relies on. Within it come the ABIs by rank, unknown ones last and by text, then
// versions from old to new.
bool PoolKey::operator<(const PoolKey& other) const {
    if (Processor != other.Processor) return Processor < other.Processor;
    if (Abi != other.Abi) {
        const int a = AbiRank(Abi), b = AbiRank(other.Abi);
        return a != b ? a < b : Abi < other.Abi;
    }
    if (Version != other.Version) {
        if (VersionBefore(Version, other.Version)) return true;
        if (VersionBefore(other.Version, Version)) return false;
        // Versions such as "1.02" and "1.2" are equal by number, so neither is before the other.
        // Comparing their text keeps them apart as keys; otherwise the map would take two unequal
        // keys for one and merge their pools.
        return Version < other.Version;
    }
    return false;
}

// Numbers follow the order in which names first arrive. They stay valid because Names only grows,
// so cells can keep the number in place of the text.
std::uint32_t ResultCollection::NameNumber(const std::string& name) {
    const auto found = NameNumbers.find(name);
    if (found != NameNumbers.end()) return found->second;
    const auto number = static_cast<std::uint32_t>(Names.size());
    Names.push_back(name);
    NameNumbers.emplace(name, number);
    return number;
}

// A binary search, so the cells must be sorted by key, as AddBlock keeps them. Gives null when the
// pool has no such cell; the pointer holds until the pool is next changed.
const ResultCollection::Cell* ResultCollection::Find(const PoolCells& cells, CellKey key) {
    const auto at = std::lower_bound(cells.begin(), cells.end(), key,
                                     [](const auto& entry, const CellKey& wanted) { return entry.first < wanted; });
    return at != cells.end() && at->first == key ? &at->second : nullptr;
}

void ResultCollection::AddBlock(const ResultBlock& block) {
    // A block may hold a candidate more than once (the report keeps what
    // earlier runs added); it gives one figure, its best, and one verdict.
    BlockFigures.clear();
    BlockVerdicts.clear();
    const auto keyOf = [this](std::string_view word, const std::string& name) {
        return CellKey{static_cast<std::uint32_t>(*PrecisionIndexOfWord(word)), NameNumber(name)};
    };
    for (const BenchmarkResultLine& line : block.Benchmarks) {
        // A new entry starts with no figure and not failed. A line without times sets the flag but
        // leaves a figure from another line in place, so one block can count both as a figure and
        // as a failed benchmark.
        auto& [figure, failed] = BlockFigures[keyOf(line.Word, line.Name)];
        if (!line.Times) {
            failed = true;
        } else if (!figure || line.Times->Sum() < *figure) {
            figure = line.Times->Sum();
        }
    }
    for (const ValidationResultLine& line : block.Validations) {
        // Starts from true and stays true only while the lines pass: one failed line makes the
        // block's verdict a failure, whatever the order of the lines.
        auto [verdict, inserted] = BlockVerdicts.try_emplace(keyOf(line.Word, line.Name), true);
        verdict->second = verdict->second && line.Passed;
    }
    // Leaving before Pools is touched keeps a block without report lines from creating an empty
    // pool, which would show up as a column without cells.
    if (BlockFigures.empty() && BlockVerdicts.empty()) return;
    PoolCells& pool = Pools[PoolKey{block.Processor, block.Abi, block.Version}];
    // Room for the block's new cells at once, and no more: the pools of a
    // hundred thousand processors are most of what is kept.
    std::size_t added = 0;
    for (const auto& [key, entry] : BlockFigures) added += Find(pool, key) == nullptr;
    for (const auto& [key, passed] : BlockVerdicts) {
        // A key in both maps was already counted in the loop above, so it must not be counted
        // again here.
        added += Find(pool, key) == nullptr && !BlockFigures.contains(key);
    }
    pool.reserve(pool.size() + added);
    // Finds the cell or inserts it at its sorted place, which Find depends on. An insertion shifts
    // the cells behind it, so a returned reference may be used only until the next call.
    const auto cellOf = [&pool](const CellKey& key) -> Cell& {
        auto at = std::lower_bound(pool.begin(), pool.end(), key,
                                   [](const auto& entry, const CellKey& wanted) { return entry.first < wanted; });
        if (at == pool.end() || at->first != key) at = pool.insert(at, {key, Cell{}});
        return at->second;
    };
    for (const auto& [key, entry] : BlockFigures) {
        Cell& cell = cellOf(key);
        if (entry.first) {
            // Figures stay sorted and distinct, with a count of the blocks that gave them. Blocks
            // with 50, 48 and 50 leave {48: 1, 50: 2} and Blocks at 3. Tables reads the best from
            // the front, the worst from the back, and passes Blocks as the total for the median.
            auto at = std::lower_bound(cell.Figures.begin(), cell.Figures.end(), *entry.first,
                                       [](const auto& counted, std::int64_t figure) { return counted.first < figure; });
            if (at == cell.Figures.end() || at->first != *entry.first) at = cell.Figures.insert(at, {*entry.first, 0});
            ++at->second;
            ++cell.Blocks;
        }
        if (entry.second) ++cell.FailedBenchmarks;
    }
    for (const auto& [key, passed] : BlockVerdicts) {
        Cell& cell = cellOf(key);
        ++(passed ? cell.Passed : cell.Failed);
    }
}

void ResultCollection::AddExport(const TimingExportFigures& figures) {
    // Numbers the names now, because Tables is const and looks them up with at(), which throws for
    // a name that has no number.
    for (const ExportFigure& figure : figures.Figures) NameNumber(figure.Candidate);
    Exports.push_back(figures);
}

ResultTables ResultCollection::Tables() const {
    // The exports' figures, by pool and cell.
    struct ExportCell {
        std::vector<double> Throughputs, Latencies;
        std::string ThroughputUnit, LatencyUnit;
    };
    using ExportCells = std::map<CellKey, ExportCell>;
    std::map<PoolKey, ExportCells> exported;
    for (const TimingExportFigures& figures : Exports) {
        std::vector<PoolKey> joined;
        for (const auto& [key, cells] : Pools) {
            // A pool's processor may carry a target in brackets, added by ProcessorLabel, which an
            // export does not have. Including " [" in the prefix keeps a processor whose name
            // merely begins with the same text from matching.
            const bool sameProcessor =
                key.Processor == figures.NameAndSignature || key.Processor.starts_with(figures.NameAndSignature + " [");
            if (sameProcessor && key.Abi == figures.Abi &&
                (figures.Version.empty() || figures.Version == key.Version)) {
                joined.push_back(key);
            }
        }
        // An export that matches no pool still gets a column under its own key. One that matches
        // several, for example two versions when it names none, adds its figures to each of them.
        if (joined.empty()) joined.push_back(PoolKey{figures.NameAndSignature, figures.Abi, figures.Version});
        for (const PoolKey& key : joined) {
            for (const ExportFigure& figure : figures.Figures) {
                const CellKey cellKey{static_cast<std::uint32_t>(figure.Precision), NameNumbers.at(figure.Candidate)};
                ExportCell& cell = exported[key][cellKey];
                // One unit per cell: cycles, where any export gives them, go before times.
                const auto take = [](std::vector<double>& values, std::string& unit, const std::optional<double>& value,
                                     const std::string& valueUnit) {
                    if (!value) return;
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

    // The pools of both, in order, each once; the cells of each column.
    struct ColumnSource {
        // Pointers into Pools and the local map of exports; null where that side has nothing for
        // the column. They are used within this call only. The list runs parallel to
        // tables.Columns, so one index serves both.
        const PoolCells* Cells = nullptr;
        const ExportCells* Exported = nullptr;
    };
    ResultTables tables;
    std::vector<ColumnSource> sources;
    const auto addColumn = [&](const PoolKey& key, ColumnSource source) {
        // The keys come in order, and a processor's first: a new name is a new processor.
        if (tables.Processors.empty() || tables.Processors.back() != key.Processor) {
            tables.Processors.push_back(key.Processor);
        }
        const std::size_t number = tables.Processors.size();
        tables.Columns.push_back(
            {key, number,
             "P" + std::to_string(number) + " " + key.Abi + (key.Version.empty() ? std::string() : " " + key.Version)});
        sources.push_back(source);
    };
    auto pool = Pools.begin();
    auto other = std::as_const(exported).begin();
    // Merges two maps sorted by the same order: the smaller key goes first, and a key found in
    // both makes one column with both sources.
    while (pool != Pools.end() || other != exported.end()) {
        if (other == exported.end() || (pool != Pools.end() && pool->first < other->first)) {
            addColumn(pool->first, {&pool->second, nullptr});
            ++pool;
        } else if (pool == Pools.end() || other->first < pool->first) {
            addColumn(other->first, {nullptr, &other->second});
            ++other;
        } else {
            addColumn(pool->first, {&pool->second, &other->second});
            ++pool;
            ++other;
        }
    }

    // A candidate that failed anywhere, by precision and name.
    std::set<CellKey> failedSomewhere;
    for (const auto& [key, cells] : Pools) {
        for (const auto& [cellKey, cell] : cells) {
            // Keyed by precision and candidate, so a failure in one precision does not mark the
            // same candidate in another.
            if (cell.Failed > 0 || cell.FailedBenchmarks > 0) failedSomewhere.insert(cellKey);
        }
    }

    for (std::size_t precision = 0; precision < PrecisionWords.size(); ++precision) {
        PrecisionTable table;
        table.Precision = precision;
        std::set<std::uint32_t> candidates;
        for (std::size_t column = 0; column < sources.size(); ++column) {
            bool any = false;
            const auto collect = [&](const auto* cells) {
                if (cells == nullptr) return;
                for (const auto& [cellKey, cell] : *cells) {
                    if (cellKey.first != precision) continue;
                    candidates.insert(cellKey.second);
                    any = true;
                }
            };
            collect(sources[column].Cells);
            collect(sources[column].Exported);
            // A column enters a table only if it has a cell of this precision, so the table's
            // column indexes can skip some of those in tables.Columns.
            if (any) table.Columns.push_back(column);
        }
        if (candidates.empty()) continue;
        // Rows by name.
        std::vector<std::uint32_t> rows(candidates.begin(), candidates.end());
        // The set is ordered by name number, that is by arrival. Sorting by text makes the rows
        // independent of the order in which files were read.
        std::sort(rows.begin(), rows.end(), [this](std::uint32_t a, std::uint32_t b) { return Names[a] < Names[b]; });
        for (const std::uint32_t name : rows) table.Candidates.push_back(Names[name]);
        table.Cells.resize(table.Candidates.size() * table.Columns.size());
        for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
            const CellKey cellKey{static_cast<std::uint32_t>(precision), rows[row]};
            for (std::size_t column = 0; column < table.Columns.size(); ++column) {
                const ColumnSource& source = sources[table.Columns[column]];
                std::optional<TableCell> result;
                if (const Cell* found = source.Cells != nullptr ? Find(*source.Cells, cellKey) : nullptr) {
                    const Cell& cell = *found;
                    TableCell out;
                    out.Blocks = cell.Blocks;
                    if (!cell.Figures.empty()) {
                        const std::int64_t best = cell.Figures.front().first;
                        const std::int64_t worst = cell.Figures.back().first;
                        out.Best = best;
                        out.Median = MedianOfCounts(cell.Figures, cell.Blocks);
                        // With best 50 and worst 61 the spread is 22 percent and is flagged; at 60
                        // it is exactly 20 and is not. The second branch avoids dividing by a best
                        // of zero.
                        out.Spread = best > 0 ? 100.0 * static_cast<double>(worst - best) / static_cast<double>(best)
                                              : (worst > 0 ? 100.0 : 0.0);
                        out.WildSpread = *out.Spread > WildSpreadPercent;
                    }
                    out.BenchmarkFailed = cell.FailedBenchmarks > 0;
                    // A single failed block outweighs any number of passed ones.
                    out.Validation = cell.Failed > 0   ? Verdict::Failed
                                     : cell.Passed > 0 ? Verdict::Passed
                                                       : Verdict::None;
                    result = out;
                }
                if (source.Exported != nullptr) {
                    if (const auto found = source.Exported->find(cellKey); found != source.Exported->end()) {
                        // A candidate known only from exports gets a cell without Best, which
                        // keeps it out of the ranking below.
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
                if (result) result->FailedSomewhere = failedSomewhere.contains(cellKey);
                table.Cells[row * table.Columns.size() + column] = std::move(result);
            }
        }
        // The fastest that passed, per column.
        for (std::size_t column = 0; column < table.Columns.size(); ++column) {
            std::optional<std::int64_t> fastest;
            // Judges this column's cell alone: a candidate without a passed validation here cannot
            // be fastest, while a failure in another pool does not exclude it.
            const auto eligible = [](const std::optional<TableCell>& cell) {
                return cell && cell->Best && cell->Validation == Verdict::Passed && !cell->BenchmarkFailed;
            };
            for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (eligible(cell) && (!fastest || *cell->Best < *fastest)) fastest = cell->Best;
            }
            if (!fastest) continue;
            // The larger margin counts: a fastest of 50 gives 50 + 1 = 51, one of 300 gives 300 +
            // 3 = 303. The fastest itself lies within the window, so the list is not empty, and a
            // second entry turns the marks to Tied.
            const double window =
                static_cast<double>(*fastest) + std::max(TiedUnits, static_cast<double>(*fastest) * TiedPercent / 100);
            std::vector<std::size_t> within;
            for (std::size_t row = 0; row < table.Candidates.size(); ++row) {
                const std::optional<TableCell>& cell = table.At(row, column);
                if (eligible(cell) && static_cast<double>(*cell->Best) <= window) within.push_back(row);
            }
            for (const std::size_t row : within) {
                table.Cells[row * table.Columns.size() + column]->Mark =
                    within.size() == 1 ? Fastest::Yes : Fastest::Tied;
            }
        }
        tables.Tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace ostravine
