// Five made-up processors, two ABIs and three program versions in one folder of result files and an export.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ResultFiles.h"

namespace ostravine::test {

inline const MadeUpProcessor Epyc{"AMD EPYC (AuthenticAMD, type 0, family 01A, model 02, stepping 1)",
                                  "Blended_SSE2_AMD_F26_M2"};
inline const MadeUpProcessor Northwood{
    "Intel(R) Pentium(R) 4 CPU 2.80GHz (GenuineIntel, type 0, family 00F, model 02, stepping 9)", "Northwood", "2793.0",
    ", 2 logical CPUs, 1 physical CPUs", "Intel MMX SSE SSE2"};
inline const MadeUpProcessor Core2{
    "Intel(R) Core(TM)2 CPU T7200 @ 2.00GHz (GenuineIntel, type 0, family 6, model F, stepping 6)",
    "Blended_SSE2_Intel_F6_M15", "1995.0", ", 2 CPU cores, 1 physical CPUs", "Intel MMX SSE SSE2 SSE3"};
inline const MadeUpProcessor Athlon{
    "AMD Athlon(tm) 64 X2 Dual Core Processor 4800+ (AuthenticAMD, type 0, family 00F, model 23, stepping 2)",
    "AMD_64X2", "2411.2", ", 2 CPU cores, 1 physical CPUs", "AMD MMX SSE SSE2 SSE3"};
inline const MadeUpProcessor Nehemiah{"VIA Nehemiah (CentaurHauls, type 0, family 6, model 9, stepping 8)",
                                      "Blended_IA32_Centaur (VIA)_F6_M9", "1200.0", "", "Centaur (VIA) MMX SSE"};

inline constexpr const char* Pas1 = "RegtSubQMVPas1";
inline constexpr const char* Ia32 = "RegtSubQMVIA32_1";
inline constexpr const char* Waz = "RectSub_WAZ_IA32";

// Extended run times of one block: Pas1, Ia32, Waz.
inline std::vector<std::string> ExtendedTimes(int pas1, int ia32, int waz) {
    return {BenchmarkLine(Pas1, "Extended", pas1 / 2, pas1 - pas1 / 2),
            BenchmarkLine(Ia32, "Extended", ia32 / 2, ia32 - ia32 / 2),
            BenchmarkLine(Waz, "Extended", waz / 2, waz - waz / 2)};
}

inline std::vector<std::string> Validations(bool pas1, bool ia32, bool waz) {
    return {ValidationLine(Pas1, "Extended", pas1), ValidationLine(Ia32, "Extended", ia32),
            ValidationLine(Waz, "Extended", waz), ValidationLine(Pas1, "Double", true),
            ValidationLine("RegtSubQMVIA32_2", "Double", true)};
}

inline void Append(const std::filesystem::path& folder, const MadeUpProcessor& processor, const Run& run,
                   bool validation, std::vector<std::string> lines) {
    WriteFile((folder / ResultFileNameOf(processor, run, validation)).string(),
              BlockText(processor, run, validation, lines), std::ios::app);
}

// One folder per contributor, as a shared repository of result files holds them.
inline void WriteScenario(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path alice = root / "alice", bob = root / "bob", carol = root / "carol";
    fs::create_directories(alice);
    fs::create_directories(bob);
    fs::create_directories(carol);

    // Alice: this kind of EPYC, both ABIs of 1.2.0, and an export.
    const Run epyc64{false, "1.2.0"}, epyc32{true, "1.2.0"};
    auto withDouble = [](std::vector<std::string> lines, int pas1, int ia32_2) {
        lines.push_back(BenchmarkLine(Pas1, "Double", pas1 / 2, pas1 - pas1 / 2));
        lines.push_back(BenchmarkLine("RegtSubQMVIA32_2", "Double", ia32_2 / 2, ia32_2 - ia32_2 / 2));
        return lines;
    };
    Append(alice, Epyc, epyc64, false, withDouble(ExtendedTimes(98, 96, 90), 22, 22));
    Append(alice, Epyc, epyc64, false, withDouble(ExtendedTimes(99, 97, 92), 22, 23));
    MadeUpProcessor epycComma = Epyc;  // the same machine under decimal-comma settings
    epycComma.Clock = "2596,1";
    Append(alice, epycComma, epyc64, false, withDouble(ExtendedTimes(98, 96, 91), 23, 22));
    Append(alice, Epyc, epyc64, true, Validations(true, true, true));
    Append(alice, Epyc, epyc32, false, ExtendedTimes(100, 97, 104));
    Append(alice, Epyc, epyc32, false, ExtendedTimes(101, 98, 105));
    Append(alice, Epyc, epyc32, true, Validations(true, true, true));
    WriteFile(
        (alice / "epyc.json").string(),
        ExportText(Epyc.Description(), "/home/alice/ostravine/build/app/src/app/ostravine",
                   {{"Extended", Pas1, "plain", 8.3, 26.6, "\"throughput_cycles\": 26.1, \"latency_cycles\": 31.5,"},
                    {"Extended", Pas1, "aligned", 8.2, 26.4, "\"throughput_cycles\": 26.0, \"latency_cycles\": 31.0,"},
                    {"Extended", Waz, "plain", 8.1, 25.9, "\"throughput_cycles\": 25.8, \"latency_cycles\": 30.5,"},
                    {"Extended", "EmptyCandidate", "plain", 0.3, 1.0, ""}}));

    // Bob: a Pentium 4 (32-bit, 1.1.0) on which RectSub_WAZ_IA32 fails, and an Athlon 64 X2 (1.1.0)
    // whose blocks disagree.
    const Run northwood{true, "1.1.0"}, athlon{false, "1.1.0"};
    Append(bob, Northwood, northwood, false, ExtendedTimes(150, 140, 130));
    Append(bob, Northwood, northwood, true, Validations(true, true, false));
    Append(bob, Athlon, athlon, false, ExtendedTimes(60, 65, 70));
    Append(bob, Athlon, athlon, false, ExtendedTimes(80, 66, 71));
    Append(bob, Athlon, athlon, true, Validations(true, true, true));

    // Carol: a Core 2 on 1.0.0 where two candidates tie, and a VIA Nehemiah (32-bit, 1.0.0)
    // with benchmarks only, one of a candidate of her own that faulted.
    const Run core2{false, "1.0.0"}, nehemiah{true, "1.0.0"};
    Append(carol, Core2, core2, false, ExtendedTimes(80, 80, 85));
    Append(carol, Core2, core2, false, ExtendedTimes(81, 80, 86));
    Append(carol, Core2, core2, true, Validations(true, true, true));
    std::vector<std::string> own = ExtendedTimes(200, 190, 180);
    own.push_back(FailedBenchmarkLine("MyKernel v2", "Extended"));
    Append(carol, Nehemiah, nehemiah, false, own);
}

// The Extended column marks: processor label, ABI, version, candidate -> fastest.
using CellName = std::tuple<std::string, std::string, std::string, std::string>;
inline std::map<CellName, std::string> ExpectedExtendedMarks() {
    return {
        {{Epyc.Label(), "x86-64", "1.2.0", Pas1}, ""},
        {{Epyc.Label(), "x86-64", "1.2.0", Ia32}, ""},
        {{Epyc.Label(), "x86-64", "1.2.0", Waz}, "yes"},
        {{Epyc.Label(), "i386", "1.2.0", Pas1}, ""},
        {{Epyc.Label(), "i386", "1.2.0", Ia32}, "yes"},
        {{Epyc.Label(), "i386", "1.2.0", Waz}, ""},
        // Fastest by its figure, but it failed its validation here.
        {{Northwood.Label(), "i386", "1.1.0", Pas1}, ""},
        {{Northwood.Label(), "i386", "1.1.0", Ia32}, "yes"},
        {{Northwood.Label(), "i386", "1.1.0", Waz}, ""},
        {{Athlon.Label(), "x86-64", "1.1.0", Pas1}, "yes"},
        {{Athlon.Label(), "x86-64", "1.1.0", Ia32}, ""},
        {{Athlon.Label(), "x86-64", "1.1.0", Waz}, ""},
        {{Core2.Label(), "x86-64", "1.0.0", Pas1}, "tied"},
        {{Core2.Label(), "x86-64", "1.0.0", Ia32}, "tied"},
        {{Core2.Label(), "x86-64", "1.0.0", Waz}, ""},
        // No validation file: nothing is known to be correct here.
        {{Nehemiah.Label(), "i386", "1.0.0", Pas1}, ""},
        {{Nehemiah.Label(), "i386", "1.0.0", Ia32}, ""},
        {{Nehemiah.Label(), "i386", "1.0.0", Waz}, ""},
        {{Nehemiah.Label(), "i386", "1.0.0", "MyKernel v2"}, ""},
    };
}

}  // namespace ostravine::test
