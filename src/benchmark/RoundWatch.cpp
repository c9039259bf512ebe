#include "benchmark/RoundWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "benchmark/BenchmarkData.h"
#include "benchmark/CoreClock.h"
#include "benchmark/InlineBody.h"
#include "kernels/KernelExtents.h"
#include "kernels/Precision.h"
#include "platform/Errors.h"
#include "platform/StealTime.h"

namespace ostravine {

namespace {

// A fixed body of x87 loads and stores on records of its own, timed in
// every round: what the host does to x87 and memory code shows in it,
// whatever the candidates are.
class HostProbe {
public:
    HostProbe()
        : x_(BenchArraySize, TComplexDouble{1, 2}),
          z_(BenchArraySize, TComplexDouble{0, 0}),
          loop_(reinterpret_cast<const unsigned char*>(DoublePrecision::LoadStoreFloor),
                *CopyableBodyBytes(reinterpret_cast<const unsigned char*>(DoublePrecision::LoadStoreFloor),
                                   KernelExtentOf(DoublePrecision::LoadStoreFloor)->Bytes),
                sizeof(TComplexDouble)) {}

    // The fastest of a few stretches, so that one interrupt is not a slowdown.
    double TimeNs(PerformanceCounter& counter, std::int64_t ticksPerSecond) const {
        std::int64_t fastest = std::numeric_limits<std::int64_t>::max();
        for (int stretch = 0; stretch < Stretches; ++stretch) {
            std::int64_t start = 0;
            std::int64_t stop = 0;
            if (!counter.QueryCounter(start)) throw MessageError("QueryPerformanceCounter failed");
            for (int pass = 0; pass < Passes; ++pass) loop_.Pass(x_.data(), x_.data(), z_.data());
            if (!counter.QueryCounter(stop)) throw MessageError("QueryPerformanceCounter failed");
            fastest = std::min(fastest, stop - start);
        }
        return static_cast<double>(fastest) * 1e9 / static_cast<double>(ticksPerSecond);
    }

private:
    static constexpr int Passes = 10;
    static constexpr int Stretches = 3;
    std::vector<TComplexDouble> x_;
    mutable std::vector<TComplexDouble> z_;
    InlineBodyLoop loop_;
};

// The system's watch: steal time of the processor the round starts on, and
// the probe before and after the round, timed on the system's counter
// whatever counter times the candidates.
class SystemWatch final : public HostWatch {
public:
    void BeginRound() override {
        cpu_ = CurrentProcessor();
        steal_ = LinuxStealTicks(cpu_);
        switches_ = InvoluntaryContextSwitches();
        clockBegin_ = Clock();
        probeBegin_ = Probe(clockBegin_);
    }
    RoundCheck EndRound() override {
        RoundCheck check;
        const double clock = Clock();
        check.ProbeCycles = std::max(probeBegin_, Probe(clock));
        const std::optional<std::int64_t> steal = LinuxStealTicks(cpu_);
        if (steal_ && steal) check.StealTicks = *steal - *steal_;
        const std::optional<std::int64_t> switches = InvoluntaryContextSwitches();
        if (switches_ && switches) check.InvoluntarySwitches = *switches - *switches_;
        if (clockBegin_ > 0 && clock > 0) {
            check.FastestNsPerCycle = std::min(clockBegin_, clock);
            check.SlowestNsPerCycle = std::max(clockBegin_, clock);
        }
        return check;
    }
    double BestProbeCycles() override {
        // A few probes before the first round, so that the first compares
        // with more than itself.
        if (best_ == 0) {
            for (int i = 0; i < 5; ++i) Probe(Clock());
        }
        return best_;
    }

private:
    // 0 when the clock or the probe cannot be had (no memory for its
    // copies, a counter that fails): the round is then judged by its steal
    // time and context switches alone, and no candidate fails for the
    // watch's sake.
    static double Clock() {
        try {
            return MeasureNsPerCycle(SystemPerformanceCounter());
        } catch (const std::exception&) {
            return 0;
        }
    }
    double Probe(double nsPerCycle) {
        if (nsPerCycle <= 0) return 0;
        try {
            if (!probe_) probe_.emplace();
            const double cycles = probe_->TimeNs(SystemPerformanceCounter(), 1'000'000'000) / nsPerCycle;
            if (best_ == 0 || cycles < best_) best_ = cycles;
            return cycles;
        } catch (const std::exception&) {
            return 0;
        }
    }
    std::optional<HostProbe> probe_;
    double best_ = 0;
    int cpu_ = -1;
    std::optional<std::int64_t> steal_;
    std::optional<std::int64_t> switches_;
    double clockBegin_ = 0;
    double probeBegin_ = 0;
};

}  // namespace

HostWatch& SystemHostWatch() {
    static SystemWatch watch;
    return watch;
}

namespace {

std::string Counted(int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Gigahertz(double nsPerCycle) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1 / nsPerCycle);
    return text;
}

}  // namespace

std::string BusyNotice(const RunQuality& before, const RunQuality& after) {
    const int figures = after.BusyFigures - before.BusyFigures;
    const int noTime = after.NoTimeFigures - before.NoTimeFigures;
    const int disturbed = after.DisturbedRounds - before.DisturbedRounds;
    const int stayed = after.StayedDisturbed - before.StayedDisturbed;
    std::string notice;
    const auto sentence = [&notice](const std::string& busy, const std::string& text) {
        notice += notice.empty() ? "The machine was busy: " + busy : " " + text;
    };
    if (figures > 0) {
        const int busy = after.StayedBusy - before.StayedBusy;
        const int runs = after.Runs - before.Runs;
        const std::string rest = Counted(figures, "figure rests", "figures rest") +
                                 " on timed runs that had the processor for less than " +
                                 std::to_string(MinimumCpuSharePercent) + " % of their time even when repeated (" +
                                 std::to_string(busy) + " of " + std::to_string(runs) +
                                 " runs). The figures are written but may be too slow; run again when the machine is "
                                 "quiet.";
        sentence(rest, rest);
    }
    if (noTime > 0) {
        const std::string rest = Counted(noTime, "precise figure rests", "precise figures rest") +
                                 " on short runs that left the body no time even after more takes: something slowed "
                                 "every take of the shorter loop. The figures are written but may be wrong.";
        sentence(rest, rest);
    }
    if (disturbed > 0) {
        std::vector<std::string> reasons;
        const int competitor = after.DisturbedByCompetitor - before.DisturbedByCompetitor;
        const int steal = after.DisturbedBySteal - before.DisturbedBySteal;
        const int probe = after.DisturbedByProbe - before.DisturbedByProbe;
        if (competitor > 0) reasons.push_back(std::to_string(competitor) + " by another thread on its processor");
        if (steal > 0) reasons.push_back(std::to_string(steal) + " by steal time on the processor");
        if (probe > 0) {
            reasons.push_back(std::to_string(probe) + " by an x87 probe more than " +
                              std::to_string(std::lround((ProbeSlowdownLimit - 1) * 100)) +
                              " % over its best in core cycles");
        }
        std::string text = "the timed runs were disturbed " + Counted(disturbed, "time", "times") + " (";
        for (std::size_t i = 0; i < reasons.size(); ++i) text += (i > 0 ? ", " : "") + reasons[i];
        text += "), and each time the round was run again";
        if (stayed > 0) {
            text += "; " + Counted(stayed, "round", "rounds") + " stayed disturbed after every repeat: the figures " +
                    "of " + (stayed == 1 ? "it" : "them") + " may be too slow and resolve no difference.";
        } else {
            text += " until it was quiet.";
        }
        std::string upper = text;
        upper[0] = 'T';
        sentence(text, upper);
    }
    // The figures in cycles take each round at its own clock; one that moved
    // is no disturbance, but the figures in nanoseconds move with it.
    if (after.RoundClocks.size() > before.RoundClocks.size()) {
        const auto from = after.RoundClocks.begin() + static_cast<std::ptrdiff_t>(before.RoundClocks.size());
        const auto [fastest, slowest] = std::minmax_element(from, after.RoundClocks.end());
        if (*fastest > 0 && *slowest > ClockChangeLimit * *fastest) {
            notice += std::string(notice.empty() ? "" : " ") + "The core's clock ran between " + Gigahertz(*slowest) +
                      " and " + Gigahertz(*fastest) +
                      " GHz over the short runs: their figures in cycles are taken at each round's own clock, those "
                      "in nanoseconds moved with it.";
        }
    }
    return notice;
}

}  // namespace ostravine
