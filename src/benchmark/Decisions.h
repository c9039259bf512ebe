// What the timed runs decide, apart from the timing: summaries, which rounds
// are kept or run again, which differences are resolved, and which figures
// lie below their floor. Pure functions over the samples.
#pragma once

#include <cstdint>
#include <vector>

namespace ostravine {

struct Summary {
    int Count = 0;
    double Min = 0;
    double Lower = 0;  // first quartile
    double Median = 0;
    double Upper = 0;  // third quartile
    double Max = 0;
    double Mean = 0;
    double StdDev = 0;
    double Spread() const { return Upper - Lower; }
};

// Quartiles by linear interpolation between the sorted values. An empty list gives Count 0.
Summary Summarise(std::vector<double> values);

// The per-body figure of two loops that differ only in holding n or 2n
// copies of the body per round trip and make the same number of round
// trips per record set: the loop's own cost, the same in both, cancels.
// Each time is per record of the whole set (every record once per pass).
// With n copies a pass costs B + L/n per record, with 2n B + L/(2n); twice
// the second less the first is B.
double BodyFromLoops(double nsPerRecordWithN, double nsPerRecordWith2N);

// A difference smaller than this is no difference worth telling, however
// certain: about the step of the cheapest x87 instruction's share of a
// body on the processors this is used on.
inline constexpr double LeastEffectCycles = 0.1;
// The error that the paired test and its interval allow.
inline constexpr double DecisionAlpha = 0.01;

// The exact two-sided sign test of paired differences against a median of
// zero; differences of exactly zero carry no sign and are left out. 1 when
// none is left.
double SignTestP(const std::vector<double>& differences);

// The median of the values and a distribution-free interval for it at
// 1 - alpha, from the order statistics that the sign test inverts. With too
// few values for that level the interval is their whole range.
struct MedianInterval {
    int Count = 0;
    double Median = 0;
    double Lower = 0;
    double Upper = 0;
    bool AtLevel = false;  // whether there were values enough for the level
};
MedianInterval IntervalOfMedian(std::vector<double> values, double alpha = DecisionAlpha);

// Two candidates timed round by round: the per-round differences (slower
// less faster, say) decide. Resolved when the sign test rejects no
// difference at alpha and the whole interval lies at least leastEffect from
// zero: then the order is not the noise of these rounds, and even its
// smallest likely size matters. A median past leastEffect with the interval
// reaching inside it is not enough: two bodies that far apart within one
// launch were seen in the other order in the next launch.
struct PairedComparison {
    MedianInterval Difference;
    double P = 1;
    bool Resolved = false;
};
PairedComparison ComparePaired(const std::vector<double>& differences, double leastEffect = LeastEffectCycles,
                               double alpha = DecisionAlpha);

// The interval of a difference at its level lies wholly inside
// (-leastEffect, leastEffect): whichever way the two differ, not by enough.
bool WithinLeastEffect(const MedianInterval& difference, double leastEffect = LeastEffectCycles);

// A round was disturbed when another thread took the processor from the
// timing thread during it (an involuntary context switch), when the host
// took time from the processor (steal time grew), or when the fixed x87
// probe timed in it cost more than ProbeSlowdownLimit times the best probe
// of the run in core cycles: a slowdown of the host shows in the probe,
// whatever the candidates do, while a clock that only runs slower leaves
// its cycles alone. A disturbed round is run again, at most RoundRepeats
// times; the last attempt is kept and stays counted as disturbed.
inline constexpr double ProbeSlowdownLimit = 1.03;
inline constexpr int RoundRepeats = 3;

struct RoundCheck {
    std::int64_t StealTicks = -1;           // negative: the system does not tell
    double ProbeCycles = 0;                 // the round's probe at the clock beside it; 0 when not timed
    std::int64_t InvoluntarySwitches = -1;  // negative: the system does not tell
    // The clock beside the probes, the faster and the slower; 0 when unknown.
    double FastestNsPerCycle = 0;
    double SlowestNsPerCycle = 0;
};

// What disturbed a round, the first that applies in this order.
enum class Disturbance { None, Competitor, Steal, SlowProbe };
Disturbance DisturbanceOf(const RoundCheck& check, double bestProbeCycles);
bool RoundDisturbed(const RoundCheck& check, double bestProbeCycles);

enum class RoundVerdict { Keep, Repeat, KeepDisturbed };
RoundVerdict JudgeRound(const RoundCheck& check, double bestProbeCycles, int repeatsSoFar,
                        int maxRepeats = RoundRepeats);

// A fresh process's first tenth of a second ran its bodies at about half
// the clock they ran at later: the core is warmed up before the first timed
// region until the last SteadyClockSamples clock samples lie within
// SteadyClockTolerance of their median.
inline constexpr int SteadyClockSamples = 5;
inline constexpr double SteadyClockTolerance = 0.01;
bool ClockSteady(const std::vector<double>& nsPerCycle);

// A body cannot run faster than one of the same loads and stores without
// arithmetic. A figure whose median lies below the floor's by more than
// both spreads and the resolution is a fault of the measurement, not a
// result; one whose median lies below the floor's within them is at the
// floor, never below it.
bool BelowFloor(const Summary& figure, const Summary& floor, double resolution = 0);
bool AtFloor(const Summary& figure, const Summary& floor, double resolution = 0);

// One round's figure against the floor of the same round: below it by more
// than the floor's spread over the rounds and the resolution, the round
// measured something other than the body, and is dropped.
bool RoundBelowFloor(double figure, double floorOfRound, double floorSpread, double resolution);

}  // namespace ostravine
