// The processor description line: name, signature, clock and counts, over recorded processors.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include "TestSystem.h"

#include "SysinfoTestSupport.h"
#include "platform/Errors.h"
#include "platform/Threads.h"

namespace ostravine {
namespace {

using testing::BrandLines;
using testing::Dump;
using testing::Fixture;
using testing::ScriptedMachine;

// EAX is 1, so leaf 1 is the highest standard leaf offered. Cases that need leaf 4 or none at all
// bring their own leaf 0.
constexpr const char* IntelLeaf0 = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
constexpr const char* AmdLeaf0 = "CPUID 00000000: 00000001-68747541-444D4163-69746E65\n";

// Formats one query line for a dump. The 52 characters and the closing zero fit the 64 bytes
// whatever the values, since each is a 32-bit number in eight digits.
std::string Line(std::uint32_t leaf, std::uint32_t eax, std::uint32_t ebx, std::uint32_t ecx, std::uint32_t edx) {
    char text[64];
    std::snprintf(text, sizeof text, "CPUID %08X: %08X-%08X-%08X-%08X\n", leaf, eax, ebx, ecx, edx);
    return text;
}

// The order of the fields is also that of the braces in the tables: logical processors, threads
// per core, cores per package. {16, 2, 4} is 16 logical processors with 2 threads a core and 4
// cores a package.
bool SameCounts(const ProcessorCounts& a, const ProcessorCounts& b) {
    return a.LogicalCount == b.LogicalCount && a.ThreadsPerCore == b.ThreadsPerCore &&
           a.CoresPerPackage == b.CoresPerPackage;
}

std::string Show(const ProcessorCounts& c) {
    return "L " + std::to_string(c.LogicalCount) + ", T " + std::to_string(c.ThreadsPerCore) + ", C " +
           std::to_string(c.CoresPerPackage);
}

TEST(CountsTextTest, CountsTable) {
    // The text is derived by two divisions. {16, 2, 4} gives 16 / 2 = 8 cores and 8 / 4 = 2
    // packages. A level is left out when it adds nothing: {2, 2, 1} names no cores and {2, 1, 1}
    // names packages alone. A logical count of 0 or 1 gives no text, whatever the other two fields
    // hold.
    struct Case {
        ProcessorCounts counts;
        const char* text;
    } const cases[] = {
        // clang-format off
        {{1, 4, 8}, ""},
        {{0, 1, 1}, ""},
        {{16, 1, 16}, ", 16 CPU cores, 1 physical CPUs"},
        {{15, 1, 15}, ", 15 CPU cores, 1 physical CPUs"},
        {{2, 1, 2}, ", 2 CPU cores, 1 physical CPUs"},
        {{2, 2, 1}, ", 2 logical CPUs, 1 physical CPUs"},
        {{2, 1, 1}, ", 2 physical CPUs"},
        {{8, 2, 4}, ", 8 logical CPUs, 4 CPU cores, 1 physical CPUs"},
        {{16, 2, 4}, ", 16 logical CPUs, 8 CPU cores, 2 physical CPUs"},
        // Leaf-1 count 16 with only 12 processors usable: the division
        // truncates to 0, and a machine has at least one.
        {{12, 16, 1}, ", 12 logical CPUs, 1 physical CPUs"},
        {{4, 16, 2}, ", 4 logical CPUs, 1 CPU cores, 1 physical CPUs"},
        // No threads per core cannot be divided by: taken as one.
        {{4, 0, 4}, ", 4 CPU cores, 1 physical CPUs"},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(CountsText(c.counts), c.text) << Show(c.counts);
}

TEST(CountProcessorsTest, AmdStyle) {
    // Reports 80000008 as the highest extended leaf; without that the core count in that leaf must
    // be ignored, as one case below shows.
    const std::string amdExtended = "CPUID 80000000: 80000008-00000000-00000000-00000000\n";
    // Bits 16 to 23 of EBX in leaf 1 are the logical count, bit 28 of EDX is the multi-threading
    // flag, and the low byte of ECX in leaf 80000008 is the number of cores less one. EBX 0x200800
    // gives 32 and ECX 15 gives 16 cores, so 32 / 16 = 2 threads a core, still to be confirmed by
    // the APIC IDs. With a count of 2 and 4 cores the division gives 0, and one thread is taken.
    struct Case {
        const char* name;
        std::string dump;
        std::uint32_t processors;
        // The IDs that the scripted threads report. They matter only where the thread test runs,
        // so the other cases leave them empty.
        std::vector<std::uint32_t> apicIds;
        ProcessorCounts counts;
        // Whether the pinned threads are to be started: just for a leaf-1 count that leaves more
        // than one thread for each core.
        bool threadTest;
    } const cases[] = {
        // clang-format off
        {"leaf-1 count 16, ECX 15", AmdLeaf0 + Line(1, 0xA00F11, 0x100800, 0, 1u << 28) + amdExtended +
                                        Line(0x80000008, 0, 0, 15, 0),
         16, {}, {16, 1, 16}, false},
        {"leaf-1 count 2, two cores", AmdLeaf0 + Line(1, 0x20F32, 0x20800, 0, 1u << 28) + amdExtended +
                                          Line(0x80000008, 0, 0, 1, 0),
         2, {}, {2, 1, 2}, false},
        {"more cores than the leaf-1 count", AmdLeaf0 + Line(1, 0x20F32, 0x20800, 0, 1u << 28) + amdExtended +
                                                 Line(0x80000008, 0, 0, 3, 0),
         4, {}, {4, 1, 4}, false},
        {"two threads a core, an odd APIC ID", AmdLeaf0 + Line(1, 0xA00F11, 0x200800, 0, 1u << 28) + amdExtended +
                                                   Line(0x80000008, 0, 0, 15, 0),
         32, {0, 1, 2, 3}, {32, 2, 16}, true},
        {"two threads a core, all APIC IDs even", AmdLeaf0 + Line(1, 0xA00F11, 0x200800, 0, 1u << 28) + amdExtended +
                                                      Line(0x80000008, 0, 0, 15, 0),
         32, {0, 2, 4, 6}, {32, 1, 16}, true},
        {"multi-threading flag clear", AmdLeaf0 + Line(1, 0x20F32, 0x20800, 0, 0) + amdExtended +
                                           Line(0x80000008, 0, 0, 1, 0),
         2, {}, {2, 1, 1}, false},
        {"leaf-1 count 0", AmdLeaf0 + Line(1, 0x20F32, 0, 0, 1u << 28) + amdExtended + Line(0x80000008, 0, 0, 1, 0),
         2, {}, {2, 1, 1}, false},
        {"no leaf 0x80000008", AmdLeaf0 + Line(1, 0x20F32, 0x20800, 0, 1u << 28) +
                                   "CPUID 80000000: 80000007-00000000-00000000-00000000\n" +
                                   Line(0x80000008, 0, 0, 1, 0),
         2, {}, {2, 1, 1}, false},
        {"no leaf 1", "CPUID 00000000: 00000000-68747541-444D4163-69746E65\n" +
                          Line(1, 0x20F32, 0x20800, 0, 1u << 28) + amdExtended + Line(0x80000008, 0, 0, 1, 0),
         2, {}, {2, 1, 1}, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        auto source = Dump(c.dump);
        ScriptedMachine machine(source, c.processors);
        machine.apicIds = c.apicIds;
        const ProcessorCounts counts = CountProcessorsAmdStyle(machine.Services());
        EXPECT_TRUE(SameCounts(counts, c.counts)) << c.name << ": " << Show(counts);
        // The machine notes the processor count of each thread test. The list must hold one entry
        // covering all processors, or be empty, so a needless or repeated test fails the case.
        EXPECT_EQ(machine.threadTests,
                  c.threadTest ? std::vector<std::uint32_t>{c.processors} : std::vector<std::uint32_t>{})
            << c.name;
    }
}

TEST(CountProcessorsTest, IntelStyleAsksLeaf4ForItsFirstSubLeaf) {
    auto recording = Fixture("intel_yonah_family6_model14.txt");
    // The wrapper keeps the queries that pass through it, so that the sub-leaf asked for can be
    // checked and not just the counts that result.
    testing::LoggingCpuidSource source(recording);
    ScriptedMachine machine(source, 2);
    machine.apicIds = {0, 1};
    const ProcessorCounts counts = CountProcessorsIntelStyle(machine.Services());
    EXPECT_TRUE(SameCounts(counts, {2, 2, 2})) << Show(counts);
    std::vector<std::uint32_t> leaf4SubLeaves;
    for (const auto& [leaf, subLeaf] : source.queries) {
        if (leaf == 4) leaf4SubLeaves.push_back(subLeaf);
    }
    // Exactly one query of leaf 4, for sub-leaf 0. The vector holds the single element 0; it is
    // not an empty one.
    EXPECT_EQ(leaf4SubLeaves, std::vector<std::uint32_t>{0});
    EXPECT_EQ(machine.threadTests, std::vector<std::uint32_t>{2});
}

TEST(CountProcessorsTest, IntelStyle) {
    // Leaf 4 holds the core count and is read only if leaf 0 offers it, hence a highest leaf of 4.
    const std::string leaf0Max4 = "CPUID 00000000: 00000004-756E6547-6C65746E-49656E69\n";
    // Here the threads per core are the leaf-1 count itself, not divided by the cores: EBX
    // 0x100800 gives 16 even with 12 usable processors, provided an APIC ID is odd. The cores are
    // the top six bits of EAX in leaf 4 plus one: 0x0C000121 >> 26 is 3, so 4 cores. A clear flag
    // stops the thread test but not the reading of leaf 4.
    struct Case {
        const char* name;
        std::string dump;
        std::uint32_t processors;
        std::vector<std::uint32_t> apicIds;
        ProcessorCounts counts;
        bool threadTest;
    } const cases[] = {
        // clang-format off
        {"two threads on one core", IntelLeaf0 + Line(1, 0xF29, 0x20800, 0, 1u << 28), 2, {0, 1}, {2, 2, 1}, true},
        {"every APIC ID even", IntelLeaf0 + Line(1, 0xF29, 0x20800, 0, 1u << 28), 2, {0, 2}, {2, 1, 1}, true},
        {"leaf-1 count 16, 12 processors", IntelLeaf0 + Line(1, 0x6F6, 0x100800, 0, 1u << 28), 12,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {12, 16, 1}, true},
        {"flag clear: cores from leaf 4 all the same", leaf0Max4 + Line(1, 0x6F6, 0x40800, 0, 0) +
                                                            Line(4, 0x0C000121, 0, 0, 0),
         4, {}, {4, 1, 4}, false},
        {"leaf-1 count 0", IntelLeaf0 + Line(1, 0x6F6, 0, 0, 1u << 28), 2, {}, {2, 1, 1}, false},
        {"leaf-1 count 1", IntelLeaf0 + Line(1, 0xF27, 0x10800, 0, 1u << 28), 2, {}, {2, 1, 1}, false},
        {"Northwood", "", 1, {}, {1, 1, 1}, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        // An empty dump selects the Northwood recording.
        auto source = c.dump.empty() ? Fixture("intel_northwood_pentium4.txt") : Dump(c.dump);
        ScriptedMachine machine(source, c.processors);
        // Set before the counting starts, because the thread test takes its IDs from the machine.
        machine.apicIds = c.apicIds;
        const ProcessorCounts counts = CountProcessorsIntelStyle(machine.Services());
        EXPECT_TRUE(SameCounts(counts, c.counts)) << c.name << ": " << Show(counts);
        EXPECT_EQ(machine.threadTests,
                  c.threadTest ? std::vector<std::uint32_t>{c.processors} : std::vector<std::uint32_t>{})
            << c.name;
    }
}

TEST(ProcessorDescriptionTest, LinesOfRecordedProcessors) {
    struct Case {
        // A name that begins with "fixture:" also selects the recording, and the dump is then left
        // empty.
        const char* name;
        std::string dump;  // or a fixture's name
        std::uint32_t processors;
        double clockHz;
        // A brand string comes first, then a legacy name, each followed by the signature in
        // brackets; with neither, the signature stands alone. For base family 15 the family has
        // three digits and the model two, with the extended fields added: 0x20FB1 is family 00F,
        // model 2B, stepping 1. Other families show one digit each: 0x2652 is type 2, family 6,
        // model 5, stepping 2.
        const char* line;
    } const cases[] = {
        // clang-format off
        {"brand string, Intel 6/14 stepping 10",
         IntelLeaf0 + Line(1, 0x6EA, 0, 0, 0) + "CPUID 80000000: 80000004-00000000-00000000-00000000\n" +
             BrandLines("Intel(R) Core(TM) Duo CPU      T2500  @ 2.00GHz"),
         1, 2992.4e6,
         "Intel(R) Core(TM) Duo CPU      T2500  @ 2.00GHz (GenuineIntel, type 0, family 6, model E, stepping A), "
         "2992.4 MHz"},
        {"AMD 15, extended model 2, base model 11, blank brand leaves",
         AmdLeaf0 + Line(1, 0x20FB1, 0x20800, 0, 1u << 28) + "CPUID 80000000: 80000008-00000000-00000000-00000000\n" +
             Line(0x80000008, 0, 0, 1, 0),
         2, 2000.0e6, "AuthenticAMD, type 0, family 00F, model 2B, stepping 1, 2000.0 MHz, 2 CPU cores, 1 physical CPUs"},
        {"no brand string, Intel 6/8", IntelLeaf0 + Line(1, 0x683, 0, 0, 0), 1, 866.2e6,
         "Intel Pentium III [Coppermine] (GenuineIntel, type 0, family 6, model 8, stepping 3), 866.2 MHz"},
        {"no brand string, Intel 15/2 by the family the probe counts", IntelLeaf0 + Line(1, 0xF24, 0, 0, 0), 1, 2.0e9,
         "Pentium 4 [Northwood] (GenuineIntel, type 0, family 00F, model 02, stepping 4), 2000.0 MHz"},
        {"no brand string, AMD 15/4", AmdLeaf0 + Line(1, 0xF48, 0, 0, 0), 1, 2.2e9,
         "AMD Athlon 64 (AuthenticAMD, type 0, family 00F, model 04, stepping 8), 2200.0 MHz"},
        {"extended family 1 is family 16, which has no legacy name", AmdLeaf0 + Line(1, 0x100F42, 0, 0, 0), 1, 2.2e9,
         "AuthenticAMD, type 0, family 010, model 04, stepping 2, 2200.0 MHz"},
        {"the widest extended fields, shown in full", AmdLeaf0 + Line(1, 0x0FFF3FFF, 0, 0, 0), 1, 2.2e9,
         "AuthenticAMD, type 3, family 10E, model FF, stepping F, 2200.0 MHz"},
        {"processor type 2", IntelLeaf0 + Line(1, 0x2652, 0, 0, 0), 1, 3.0e8,
         "Intel Pentium II [Deschutes] (GenuineIntel, type 2, family 6, model 5, stepping 2), 300.0 MHz"},
        {"no leaf 1 at all", "CPUID 00000000: 00000000-756E6547-6C65746E-49656E69\n", 1, 1.0e9, ", 1000.0 MHz"},
        {"leading blanks and control characters are dropped, trailing blanks kept",
         IntelLeaf0 + Line(1, 0xF27, 0, 0, 0) + "CPUID 80000000: 80000004-00000000-00000000-00000000\n" +
             BrandLines(" \t\x01  Brand  "),
         1, 1.0e9, "Brand   (GenuineIntel, type 0, family 00F, model 02, stepping 7), 1000.0 MHz"},
        {"a brand string of 48 characters is taken whole",
         IntelLeaf0 + Line(1, 0xF27, 0, 0, 0) + "CPUID 80000000: 80000004-00000000-00000000-00000000\n" +
             BrandLines("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"),
         1, 1.0e9,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv (GenuineIntel, type 0, family 00F, model 02, stepping 7), "
         "1000.0 MHz"},
        {"the brand string ends at its first zero",
         IntelLeaf0 + Line(1, 0xF27, 0, 0, 0) + "CPUID 80000000: 80000004-00000000-00000000-00000000\n" +
             BrandLines(std::string("Short\0Tail", 10)),
         1, 1.0e9, "Short (GenuineIntel, type 0, family 00F, model 02, stepping 7), 1000.0 MHz"},
        {"fixture:amd_epyc_family25_15cores.txt", "", 15, 2994.4e6,
         "AMD EPYC (AuthenticAMD, type 0, family 019, model 01, stepping 1), 2994.4 MHz, 15 CPU cores, 1 physical CPUs"},
        {"fixture:intel_northwood_pentium4.txt", "", 1, 2.4e9,
         "Intel(R) Pentium(R) 4 CPU 2.40GHz (GenuineIntel, type 0, family 00F, model 02, stepping 7), 2400.0 MHz"},
        {"fixture:amd_athlon64x2_family15.txt", "", 2, 2.2e9,
         "AMD Athlon(tm) 64 X2 Dual Core Processor 4400+ (AuthenticAMD, type 0, family 00F, model 23, stepping 2), "
         "2200.0 MHz, 2 CPU cores, 1 physical CPUs"},
        {"fixture:centaur_via_samuel2.txt", "", 1, 7.33e8,
         "VIA Samuel 2 (CentaurHauls, type 0, family 6, model 7, stepping 3), 733.0 MHz"},
        {"fixture:unknown_vendor.txt", "", 1, 1.0e9, "Vortex86 SoC, type 0, family 5, model 2, stepping 2, 1000.0 MHz"},
        // clang-format on
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // The prefix has 8 characters, so substr(8) leaves the file name. Both branches give the
        // same kind of source, which the conditional operator needs.
        auto source = name.rfind("fixture:", 0) == 0 ? Fixture(name.substr(8)) : Dump(c.dump);
        // The processor count decides whether counts follow the clock: with 1 the line ends at
        // "MHz".
        ScriptedMachine machine(source, c.processors, c.clockHz);
        EXPECT_EQ(ProcessorDescription(machine.Services()), c.line) << c.name;
    }
}

TEST(ProcessorDescriptionTest, TheNameAndSignatureAreTheLineUpToTheClock) {
    auto source = Fixture("amd_epyc_family25_15cores.txt");
    // Needs nothing but the CPUID source: no clock is measured and no thread is started. The text
    // is the EPYC line of the table above, cut before its ", 2994.4 MHz".
    EXPECT_EQ(ProcessorNameAndSignature(source), "AMD EPYC (AuthenticAMD, type 0, family 019, model 01, stepping 1)");
}

TEST(ProcessorDescriptionTest, LaterDescriptionsReuseTheClockButAskTheProcessorAgain) {
    // A leaf-1 count of 32 over 2 cores leaves 16 threads a core, so each description has to run
    // the thread test.
    auto recording = Dump(AmdLeaf0 + Line(1, 0xA00F11, 0x200800, 0, 1u << 28) +
                          "CPUID 80000000: 80000008-00000000-00000000-00000000\n" + Line(0x80000008, 0, 0, 1, 0));
    testing::LoggingCpuidSource source(recording);
    ScriptedMachine machine(source, 4, 0.0);
    // An empty cache forces the first description to measure the clock, which the checks on the
    // counter depend on.
    machine.clock = ClockCache{};
    machine.apicIds = {0, 1, 2, 3};
    std::uint64_t tsc = 1'000'000'000;
    DescriptionServices services = machine.Services();
    // Replaces the time stamp counter in this copy of the services, so both descriptions must use
    // the copy. The lambda refers to tsc, which has to outlive them.
    services.TimeStampCounter = [&tsc] { return tsc += 100'000'000; };
    const std::string first = ProcessorDescription(services);
    const auto queriesOfOne = source.queries.size();
    const int counterReads = machine.counter.counterReads;
    // Without this check the comparison of counter reads below would also hold if no measurement
    // had ever taken place.
    EXPECT_GT(counterReads, 0);
    EXPECT_EQ(ProcessorDescription(services), first);
    EXPECT_EQ(machine.counter.counterReads, counterReads) << "the clock is measured once";
    EXPECT_EQ(source.queries.size(), 2 * queriesOfOne) << "every CPUID query is repeated";
    // One entry for each description, both over all 4 processors.
    EXPECT_EQ(machine.threadTests, (std::vector<std::uint32_t>{4, 4})) << "and so is the thread test";
}

TEST(ProcessorDescriptionTest, FailuresOfTheMachinePropagate) {
    auto source = Fixture("amd_athlon64x2_family15.txt");
    {
        ScriptedMachine machine(source, 2);
        // With an empty cache the clock has to be measured, so the failing frequency query is
        // really reached.
        machine.clock = ClockCache{};
        machine.counter.failFrequency = true;
        EXPECT_THROW(ProcessorDescription(machine.Services()), OsError);
    }
    {
        // Two cores against a leaf-1 count of 32 make the thread test necessary; otherwise the
        // failing threads would never be asked for.
        auto smt = Dump(AmdLeaf0 + Line(1, 0xA00F11, 0x200800, 0, 1u << 28) +
                        "CPUID 80000000: 80000008-00000000-00000000-00000000\n" + Line(0x80000008, 0, 0, 1, 0));
        ScriptedMachine machine(smt, 4);
        machine.failThreads = true;
        EXPECT_THROW(ProcessorDescription(machine.Services()), OsError);
    }
}

TEST(MeasureClockHzTest, MeasuresAQuarterSecondAfterHalfASecond) {
    // The counter runs at 1000 ticks a second and moves on by 100 with each read, starting from 0,
    // so one read stands for a tenth of a second.
    auto counter = ScriptedCounter::Stepping(1000, 0, 100);
    // Exactly two stamps, one at each end of the measured stretch; a third read would run past the
    // array, and the check on stamp below would show it.
    const std::uint64_t stamps[] = {5'000'000'000, 5'900'000'000};
    int stamp = 0;
    ClockCache cache;
    // Reads 0 (start), 100..500 (the half second), 600 (start), 700..900
    // (the quarter): 900 ticks of the 9e8 cycles over 300 ticks of 1 ms.
    const double hz = MeasureClockHz(
        counter, [&] { return stamps[stamp++]; }, cache);
    // A quarter second is 250 ticks, but the reads step from 600 to 900 and overshoot it. The
    // result must use the 300 ticks that really passed: 900,000,000 cycles / 0.3 s = 3.0e9.
    // Dividing by the nominal 0.25 s would give 3.6e9.
    EXPECT_DOUBLE_EQ(hz, 3.0e9);
    EXPECT_EQ(counter.counterReads, 10);
    EXPECT_EQ(stamp, 2);
    EXPECT_TRUE(cache.ClockMeasured);
    EXPECT_DOUBLE_EQ(cache.CachedClockHz, 3.0e9);
    // The cache is filled, so the stamps that stand still at 0 must not be used; a new measurement
    // with them would give 0 Hz.
    EXPECT_DOUBLE_EQ(MeasureClockHz(
                         counter, [] { return std::uint64_t{0}; }, cache),
                     3.0e9);
    // Still ten reads and one frequency query: the cached value was returned without touching the
    // counter.
    EXPECT_EQ(counter.counterReads, 10);
    EXPECT_EQ(counter.frequencyQueries, 1);
}

TEST(MeasureClockHzTest, AFailedMeasurementRaisesAndIsRepeatedNextTime) {
    struct Case {
        const char* name;
        bool failFrequency;
        // The number of reads that succeed before one fails, or -1 for no failure. With 8 the
        // reads 0 to 700 succeed and the ninth fails, inside the measured quarter.
        int failCounterAfter;
        // A frequency of 0 cannot be divided by, so it has to be treated like a failed call
        // although the query itself succeeds.
        std::int64_t frequency;
    } const cases[] = {
        // clang-format off
        {"frequency query fails", true, -1, 1000},
        {"first counter read fails", false, 0, 1000},
        {"a read in the measured quarter fails", false, 8, 1000},
        {"a counter without a frequency", false, -1, 0},
        // clang-format on
    };
    for (const Case& c : cases) {
        auto counter = ScriptedCounter::Stepping(c.frequency, 0, 100);
        counter.failFrequency = c.failFrequency;
        counter.failCounterAfter = c.failCounterAfter;
        ClockCache cache;
        try {
            MeasureClockHz(
                counter, [] { return std::uint64_t{0}; }, cache);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const OsError& error) {
            EXPECT_STREQ(error.what(), "A call to an OS function failed") << c.name;
        }
        // A failed attempt must not mark the cache as filled, or later calls would return a clock
        // that was never measured.
        EXPECT_FALSE(cache.ClockMeasured) << c.name;
        // A working counter with the same cache: the next call has to measure from the beginning.
        auto working = ScriptedCounter::Stepping(1000, 0, 100);
        std::uint64_t tsc = 0;
        // The two stamps are 300 and 600. Their 300 cycles over 300 ticks of 1 ms give 1000 Hz.
        EXPECT_DOUBLE_EQ(MeasureClockHz(
                             working, [&] { return tsc += 300; }, cache),
                         1000.0)
            << c.name;
        EXPECT_TRUE(cache.ClockMeasured) << c.name;
    }
}

TEST(LegacyProcessorNameTest, TablesOfIntelAndAmd) {
    struct Case {
        const char* vendor;
        // The family and model as the probe counts them, with the extended fields already added.
        unsigned family, model;
        const char* name;
    } const cases[] = {
        // clang-format off
        {"GenuineIntel", 4, 0, "Intel 486 DX"},
        {"GenuineIntel", 4, 9, "Intel 486 DX/4-WB"},
        {"GenuineIntel", 4, 6, ""},
        {"GenuineIntel", 5, 2, "Intel Pentium"},
        {"GenuineIntel", 6, 12, ""},
        {"GenuineIntel", 6, 13, "Intel Pentium M [Dothan]"},
        {"GenuineIntel", 15, 4, "Pentium 4 [Prescott]"},
        {"GenuineIntel", 15, 5, ""},
        {"AuthenticAMD", 4, 14, "AMD Am5x86-WT"},
        {"AuthenticAMD", 5, 13, "AMD K6-2+ / K6-III+"},
        {"AuthenticAMD", 6, 5, ""},
        {"AuthenticAMD", 6, 10, "AMD Athlon [Barton]"},
        {"AuthenticAMD", 15, 5, "AMD Athlon 64 FX / Opteron"},
        {"AuthenticAMD", 31, 5, ""},
        {"CyrixInstead", 6, 2, ""},
        {"GenuineIntelX", 6, 8, ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        // Gaps in the tables give an empty name. The vendor must match in full, so "GenuineIntelX"
        // finds nothing, and the family is not cut to four bits: 31 & 15 is 15, which would
        // wrongly find the name of family 15, model 5.
        EXPECT_EQ(LegacyProcessorName(c.vendor, c.family, c.model), c.name)
            << c.vendor << " " << c.family << "/" << c.model;
    }
}

std::map<int, std::uint32_t> InitialApicIds() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::map<int, std::uint32_t> ids;
    std::string line;
    // Each block of the file starts with its "processor" line, so the number read there belongs to
    // the ID that follows it.
    int processor = -1;
    while (std::getline(cpuinfo, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (line.rfind("processor", 0) == 0) processor = std::stoi(line.substr(colon + 1));
        // The test for a prefix keeps out the line "apicid", whose value can differ from the
        // initial ID.
        if (line.rfind("initial apicid", 0) == 0)
            ids[processor] = static_cast<std::uint32_t>(std::stoul(line.substr(colon + 1)));
    }
    return ids;
}

// The kernel lists each processor's initial APIC ID: the pinned threads
// must see exactly those, in the order of the affinity set.
TEST(ApicIdThreadTest, EachPinnedThreadSeesItsOwnProcessor) {
    const std::map<int, std::uint32_t> kernelIds = InitialApicIds();
    if (kernelIds.empty()) GTEST_SKIP() << "no initial APIC IDs in /proc/cpuinfo";
    std::vector<std::uint32_t> expected;
    // The order of the affinity set is kept, because the vectors below are compared element by
    // element. A processor that the kernel did not list makes at() throw, which fails the test.
    for (const std::uint32_t cpu : test::ProcessProcessors()) expected.push_back(kernelIds.at(static_cast<int>(cpu)));
    const DescriptionServices services = SystemDescriptionServices();
    EXPECT_EQ(services.ApicIdsOfProcessors(services.ProcessorCount()), expected);
    bool odd = false;
    // An odd ID, with bit 0 set, is what the thread test takes as the sign of a second thread on a
    // core.
    for (const std::uint32_t id : expected) odd = odd || (id & 1u);
    // The answer must follow from the kernel's IDs by the same rule: 0, 2, 4 gives false, while 0,
    // 1 gives true.
    EXPECT_EQ(HyperThreadingActive(services.ProcessorCount(), services), odd);
}

TEST(ProcessorDescriptionTest, OfThisMachine) {
    const std::string line = ProcessorDescription();
    const std::string start = ProcessorNameAndSignature(SystemCpuidSource()) + ", ";
    // An assertion that ends the test, because the number is read from just behind this prefix and
    // a different start would make that reading meaningless.
    ASSERT_EQ(line.compare(0, start.size(), start), 0) << line;
    // Reads the digits up to the blank before "MHz" and ignores what follows; it throws if no
    // number stands there.
    const double megahertz = std::stod(line.substr(start.size()));
    // A loose lower bound, since the clock of the machine that runs the test is not known.
    EXPECT_GT(megahertz, 100.0) << line;
    EXPECT_NE(line.find(" MHz", start.size()), std::string::npos) << line;
    // The call without arguments keeps its measurement in this cache of the process. A second
    // measurement would hardly match to the last digit shown, so the equality below relies on it.
    EXPECT_TRUE(ProcessClockCache.ClockMeasured);
    EXPECT_EQ(ProcessorDescription(), line) << "the second description reuses the clock";
}

}  // namespace
}  // namespace ostravine
