// The texts that label the window and every saved run: processor description, OS, features, build, version.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/OsVersion.h"
#include "platform/PerformanceCounter.h"
#include "platform/ProgramFile.h"
#include "sysinfo/VelotrixCPUID.h"

namespace ostravine {

struct ProcessorCounts {
    std::uint32_t LogicalCount = 0;    // processors this process may run on
    std::uint32_t ThreadsPerCore = 1;  // the Intel-style count keeps logical processors per package here
    std::uint32_t CoresPerPackage = 1;
};

// The processor clock, measured once and kept.
struct ClockCache {
    double CachedClockHz = 0.0;
    bool ClockMeasured = false;
};
extern ClockCache ProcessClockCache;

// What the processor description reads from the machine at hand.
struct DescriptionServices {
    CpuidSource& Cpuid;
    PerformanceCounter& Counter;
    std::function<std::uint64_t()> TimeStampCounter;
    std::function<std::uint32_t()> ProcessorCount;
    // The initial APIC ID seen by a thread pinned to each of the first n
    // processors; raises OsError when the threads fail or miss the deadline.
    std::function<std::vector<std::uint32_t>(std::uint32_t n)> ApicIdsOfProcessors;
    ClockCache& Clock;
};

// The real machine: CPUID, the performance counter, RDTSC, the affinity
// set, pinned threads and ProcessClockCache.
DescriptionServices SystemDescriptionServices();

// Processor clock in Hz: 0.5 s of spinning, then 0.25 s measured against the
// performance counter. Measured once per cache; a failed measurement (an
// OsError) leaves the cache empty and is repeated next time.
double MeasureClockHz(PerformanceCounter& counter, const std::function<std::uint64_t()>& timeStampCounter,
                      ClockCache& cache);

// The initial APIC ID of the processor the calling thread runs on (leaf 1 EBX bits 31..24).
std::uint32_t ApicIdThread();
// True when some logical processor has an odd APIC ID: the second thread of a core is active.
bool HyperThreadingActive(std::uint32_t logicalCount, const DescriptionServices& services);

ProcessorCounts CountProcessorsAmdStyle(const DescriptionServices& services);
ProcessorCounts CountProcessorsIntelStyle(const DescriptionServices& services);
// ", %d logical CPUs", ", %d CPU cores", ", %d physical CPUs" as they apply;
// empty for one logical processor.
std::string CountsText(const ProcessorCounts& counts);

// Name of an Intel or AMD processor that has no brand string; empty when
// the table has no entry.
std::string LegacyProcessorName(const std::string& vendor, unsigned family, unsigned model);

// The description up to the clock: the brand string or legacy name and the
// signature in parentheses, e.g. "AMD EPYC (AuthenticAMD, type 0, family
// 019, model 01, stepping 1)". Empty for a processor without leaf 1.
std::string ProcessorNameAndSignature(CpuidSource& cpuid);

// "<name and signature>, <MHz> MHz<counts>". Raises OsError when a counter,
// a thread or the wait for the threads fails.
std::string ProcessorDescription(const DescriptionServices& services);
std::string ProcessorDescription();

// The Windows-style table over a version record; Linux reads
// "<distribution> (Linux.<major>.<minor>.<patch>) <kernel version text>".
std::string DescribeOsVersion(const OsVersionRecord& version);
// The running system's text. Raises OsError when the query fails.
std::string OsDescription();

// Vendor name and " MMX", " SSE", " SSE2", " SSE3" as present.
std::string FeatureList(const TProcessorFacts& facts);
std::string FeatureList();  // of ProcessorFacts

std::string BuildToolName();  // e.g. "GCC 12.2.0", in the 32-bit program "GCC 12.2.0 i386"
// Nothing in the x86-64 program; in the 32-bit one the separator and "i386".
std::string AbiMarkAfter(const std::string& separator);
std::string BuildSettings();  // "R- Q- O+"

// "%d.%d.%d" of the running program's file version; "0.0.0" without one.
std::string ProgramVersion();
FileVersionNumbers ReadFileVersion(const std::string& fileName);

// The processor part of the result-file names: the target name for the
// specific targets (above 4), else "<target>_<vendor>_F<family>_M<model>".
std::string ResultFileNameBase(const TProcessorFacts& facts, TProcessorTarget target);

}  // namespace ostravine
