// The timed loop, the six sub-benchmarks as one, and the driver of a precision.
#include "benchmark/BenchmarkRun.h"

#include <array>
#include <cstring>
#include <utility>

#include "platform/Errors.h"
#include "platform/FaultGuard.h"
#include "platform/Fpu.h"

namespace ostravine {

namespace {

// Copies one piece through a general register. The empty asm makes the
// piece opaque, so the compiler cannot merge neighbouring pieces into one
// wide move: a load wider than the store that wrote its bytes is not
// forwarded from that store and waits for it to reach the cache, which
// would cost more than most candidates.
template <class Piece>
inline void CopyPiece(const unsigned char* from, unsigned char* to) {
    Piece piece;
    std::memcpy(&piece, from, sizeof piece);
    asm("" : "+r"(piece));
    std::memcpy(to, &piece, sizeof piece);
}

// The value bytes of an element: an x87 extended value is 10 bytes in a
// wider slot, and the padding is never written by a candidate.
template <class Element>
constexpr std::size_t ValueBytes = std::is_same_v<Element, long double> ? 10 : sizeof(Element);

template <std::size_t Bytes>
inline void CopyBytes(const unsigned char* from, unsigned char* to) {
    if constexpr (Bytes >= sizeof(std::uintptr_t)) {
        CopyPiece<std::uintptr_t>(from, to);
        CopyBytes<Bytes - sizeof(std::uintptr_t)>(from + sizeof(std::uintptr_t), to + sizeof(std::uintptr_t));
    } else if constexpr (Bytes >= 4) {
        CopyPiece<std::uint32_t>(from, to);
        CopyBytes<Bytes - 4>(from + 4, to + 4);
    } else if constexpr (Bytes >= 2) {
        CopyPiece<std::uint16_t>(from, to);
        CopyBytes<Bytes - 2>(from + 2, to + 2);
    } else {
        static_assert(Bytes == 0);
    }
}

template <class Element>
inline void CopyElement(const Element& from, Element& to) {
    CopyBytes<ValueBytes<Element>>(reinterpret_cast<const unsigned char*>(&from),
                                   reinterpret_cast<unsigned char*>(&to));
}

// FISTP: rounds with the x87 rounding control in force.
std::int32_t RoundOnX87(long double value) {
    std::int32_t result;
    asm("fistpl %0" : "=m"(result) : "t"(value) : "st");
    return result;
}

}  // namespace

template <class P>
[[gnu::noinline]] void BenchmarkPass(const typename P::Record* x, const typename P::Record* y,
                                     typename P::Record* z) {
    using Function = typename P::Function;
    for (std::int32_t i = 0; i < BenchArraySize; ++i) {
        typename P::Record temporary;
        // A new selection takes effect at the next call.
        const Function candidate = *static_cast<volatile Function*>(&P::Current());
        candidate(x[i], y[i], temporary);
        CopyElement(temporary.Re, z[i].Re);
        CopyElement(temporary.Im, z[i].Im);
    }
}

std::int32_t ScaledRunTime(std::int64_t ticks, std::int64_t ticksPerSecond) {
    const long double quotient = static_cast<long double>(ticks) / static_cast<long double>(ticksPerSecond);
    // Stored as a double: the store rounds under the x87 rounding control.
    volatile double seconds = static_cast<double>(quotient);
    return RoundOnX87(static_cast<long double>(seconds) * static_cast<long double>(BenchTimeScale));
}

template <class P>
std::int32_t RunSubBenchmark(const BenchmarkArrays<typename P::Record>& arrays, PerformanceCounter& counter) {
    std::int64_t frequency = 0;
    if (!counter.QueryFrequency(frequency) || frequency <= 0) {
        throw MessageError("QueryPerformanceFrequency failed");
    }
    std::array<std::int64_t, BenchRuns> durations{};
    for (std::int32_t run = 0; run < BenchRuns; ++run) {
        std::int64_t start = 0;
        std::int64_t stop = 0;
        if (!counter.QueryCounter(start)) throw MessageError("QueryPerformanceCounter failed");
        for (std::int32_t pass = 0; pass <= BenchRepeats; ++pass) {
            BenchmarkPass<P>(arrays.X, arrays.Y, arrays.Z);
        }
        if (!counter.QueryCounter(stop)) throw MessageError("QueryPerformanceCounter failed");
        // Subtracted as unsigned so that a wild reading cannot overflow.
        const auto duration = static_cast<std::int64_t>(static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start));
        if (duration < 0) throw MessageError("Tick counter wrapped around");
        durations[static_cast<std::size_t>(run)] = duration;
    }
    std::int64_t fastest = durations[0];
    for (std::size_t run = 1; run < durations.size(); ++run) {
        if (durations[run] < fastest) fastest = durations[run];
    }
    return ScaledRunTime(fastest, frequency);
}

namespace {

BenchmarkDataSets& ExistingDataSets() {
    BenchmarkDataSets* sets = BenchmarkData();
    if (sets == nullptr) throw MessageError("The benchmark data sets have not been created");
    return *sets;
}

}  // namespace

template <class P>
std::int32_t BenchmarkPlain(PerformanceCounter& counter) {
    return RunSubBenchmark<P>(ExistingDataSets().Plain<P>(), counter);
}

template <class P>
std::int32_t BenchmarkAligned(PerformanceCounter& counter) {
    return RunSubBenchmark<P>(ExistingDataSets().Aligned<P>(), counter);
}

std::string BenchmarkResultLine(const std::string& name, const std::string& word, char addressDigit,
                                std::int32_t plain, std::int32_t aligned) {
    return name + '\t' + word + '\t' + addressDigit + '\t' + std::to_string(plain) + '\t' +
           std::to_string(aligned) + '\t' + std::to_string(std::int64_t{plain} + aligned);
}

std::string BenchmarkFailureLine(const std::string& name, const std::string& word, char addressDigit) {
    return name + '\t' + word + '\t' + addressDigit + "\tFailed\t9999\t9999";
}

template <class P>
void BenchmarkCurrentCandidate(const std::string& name, ReportLines& report, SpreadDisplay& display,
                               const std::function<void(const std::string&)>& showRuntime,
                               PerformanceCounter& counter) {
    const char digit = AddressDigit(P::Current());
    const ControlStateRestorer restorer;
    try {
        const auto [plain, aligned] = RunGuarded([&counter] {
            const std::int32_t plainTime = BenchmarkPlain<P>(counter);
            const std::int32_t alignedTime = BenchmarkAligned<P>(counter);
            return std::pair{plainTime, alignedTime};
        });
        showRuntime(std::to_string(std::int64_t{plain} + aligned));
        report.Add(BenchmarkResultLine(name, P::Word, digit, plain, aligned));
        GroupByPrecision(report);
        SortByRuntime(report);
        UpdateMaxSpread(report, display);
    } catch (...) {
        // Whatever failed, the message stays here: the report records the
        // candidate as failed and the run goes on.
        report.Add(BenchmarkFailureLine(name, P::Word, digit));
    }
}

#define OSTRAVINE_INSTANTIATE(P)                                                                               \
    template void BenchmarkPass<P>(const P::Record*, const P::Record*, P::Record*);                            \
    template std::int32_t RunSubBenchmark<P>(const BenchmarkArrays<P::Record>&, PerformanceCounter&);          \
    template std::int32_t BenchmarkPlain<P>(PerformanceCounter&);                                              \
    template std::int32_t BenchmarkAligned<P>(PerformanceCounter&);                                            \
    template void BenchmarkCurrentCandidate<P>(const std::string&, ReportLines&, SpreadDisplay&,               \
                                               const std::function<void(const std::string&)>&, PerformanceCounter&);
OSTRAVINE_INSTANTIATE(ExtendedPrecision)
OSTRAVINE_INSTANTIATE(DoublePrecision)
OSTRAVINE_INSTANTIATE(SinglePrecision)
#undef OSTRAVINE_INSTANTIATE

}  // namespace ostravine
