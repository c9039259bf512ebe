// A ranking run: the precise figures of some precisions, round after round,
// until every step between neighbours in the order is known.
#pragma once

#include <string>
#include <vector>

#include "benchmark/PreciseFigures.h"

namespace ostravine {

// The least effect a ranking judges its steps by, by default. Within one
// launch the smallest step between shipped candidates that relaunches kept
// was 0.11 cycles (Double RectSub_WAZ_IA32 to RegtSubQMVPas1), and the
// Extended candidates lie within 0.02 cycles of each other: half the step
// resolves the one and ties the others.
inline constexpr double RankLeastEffectCycles = 0.05;
// The most a ranking may take, and the rounds it takes before it first
// looks (the fewest for a 99 % interval of a median) and between looks.
inline constexpr double RankBudgetSeconds = 10;
inline constexpr int RankFirstRounds = 9;
inline constexpr int RankMoreRounds = 3;

// A step from a figure to the next faster one of its precision and variant.
enum class StepState { Resolved, Tied, Open };
StepState StepStateOf(const PreciseFigure& figure);
// Whether every step of every figure in the report is resolved or tied.
bool RankingSettled(const PreciseReport& report);

// What the table's heading says of the run.
struct RankingRun {
    double Seconds = 0;
    bool BudgetEnded = false;
};

// The ranking as the run prints it: a heading, then a line per figure,
// fastest first within each precision and variant: its throughput and
// latency in cycles and, against the next faster, the ratio of their
// throughputs and their difference with 99 % intervals, and the step's state.
std::string RankingTable(const PreciseReport& report, const RankingRun& run);

}  // namespace ostravine
