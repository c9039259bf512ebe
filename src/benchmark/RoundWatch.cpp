#include "benchmark/RoundWatch.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "benchmark/BenchmarkData.h"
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
        probeNs_ = Probe();
    }
    RoundCheck EndRound() override {
        RoundCheck check;
        const std::optional<std::int64_t> steal = LinuxStealTicks(cpu_);
        if (steal_ && steal) check.StealTicks = *steal - *steal_;
        check.ProbeNs = std::max(probeNs_, Probe());
        return check;
    }
    double BestProbeNs() override {
        // A few probes before the first round, so that the first compares
        // with more than itself.
        if (best_ == 0) {
            for (int i = 0; i < 5; ++i) Probe();
        }
        return best_;
    }

private:
    // 0 when the probe cannot be had (no memory for its copies, a counter
    // that fails): the round is then judged by its steal time alone, and no
    // candidate fails for the watch's sake.
    double Probe() {
        try {
            if (!probe_) probe_.emplace();
            const double ns = probe_->TimeNs(SystemPerformanceCounter(), 1'000'000'000);
            if (best_ == 0 || ns < best_) best_ = ns;
            return ns;
        } catch (const std::exception&) {
            return 0;
        }
    }
    std::optional<HostProbe> probe_;
    double best_ = 0;
    int cpu_ = -1;
    std::optional<std::int64_t> steal_;
    double probeNs_ = 0;
};

}  // namespace

HostWatch& SystemHostWatch() {
    static SystemWatch watch;
    return watch;
}

std::string BusyNotice(const RunQuality& before, const RunQuality& after) {
    const int figures = after.BusyFigures - before.BusyFigures;
    const int disturbed = after.DisturbedRounds - before.DisturbedRounds;
    const int stayed = after.StayedDisturbed - before.StayedDisturbed;
    std::string notice;
    if (figures > 0) {
        const int busy = after.StayedBusy - before.StayedBusy;
        const int runs = after.Runs - before.Runs;
        notice = "The machine was busy: " + std::to_string(figures) +
                 (figures == 1 ? " figure rests" : " figures rest") +
                 " on timed runs that had the processor for less than " + std::to_string(MinimumCpuSharePercent) +
                 " % of their time even when repeated (" + std::to_string(busy) + " of " + std::to_string(runs) +
                 " runs). The figures are written but may be too slow; run again when the machine is quiet.";
    }
    if (disturbed > 0) {
        notice += notice.empty() ? "The machine was busy: the host" : " The host";
        notice += " disturbed the timed runs " + std::to_string(disturbed) + (disturbed == 1 ? " time" : " times") +
                  " (steal time on the processor, or an x87 probe more than " +
                  std::to_string(std::lround((ProbeSlowdownLimit - 1) * 100)) +
                  " % over its best), and each time the round was run again";
        if (stayed > 0) {
            notice += "; " + std::to_string(stayed) + (stayed == 1 ? " round" : " rounds") +
                      " stayed disturbed after every repeat, and the figures that rest on " +
                      (stayed == 1 ? "it" : "them") + " may be too slow.";
        } else {
            notice += " until it was quiet.";
        }
    }
    return notice;
}

}  // namespace ostravine
