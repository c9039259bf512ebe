// Processor description, OS, feature, build and version texts.
#include "sysinfo/SystemInfo.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Compiler.h"
#include "platform/Cpu.h"
#include "platform/Errors.h"
#include "platform/Locale.h"
#include "platform/Threads.h"

namespace ostravine {

// Builds the texts that describe the machine and the program: processor, operating system,
// features, build tool, version and the base of the result files' names. ProcessorDescription
// joins the measured clock, the name with its signature, and the processor counts. Everything it
// needs from hardware comes through a DescriptionServices, so the same code runs on the real
// machine or on substitutes. This cache is the state shared between calls: the system services
// refer to it, so the clock is measured once per process.
ClockCache ProcessClockCache;

namespace {

// How long the pinned threads that read the APIC ids are given, handed on by
// SystemDescriptionServices.
constexpr std::chrono::milliseconds ThreadTestDeadline{1000};

// The arguments go on to a C variadic function, so they must be plain values that match the
// format; a std::string has to be passed as c_str().
template <class... Arguments>
std::string Format(const char* format, Arguments... arguments) {
    char text[256];
    const int length = std::snprintf(text, sizeof text, format, arguments...);
    // snprintf returns the length the whole text would have had, so a result of 300 is cut to the
    // 255 characters that fit, and a negative one, an error, gives an empty text.
    return std::string(text, length < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

bool Bit(std::uint32_t value, int bit) { return (value >> bit) & 1u; }
// Takes count bits starting at bit low: Bits(0x00020800, 16, 8) is 2. count must stay below 32, or
// the shift is undefined.
std::uint32_t Bits(std::uint32_t value, int low, int count) { return (value >> low) & ((1u << count) - 1); }

// Returns only a reading that succeeded; a failure leaves by exception, so the timing loops need
// no check of their own.
std::int64_t ReadCounter(PerformanceCounter& counter) {
    std::int64_t ticks = 0;
    // errno is cleared first so that a failure without a code of its own
    // does not report a stale one.
    errno = 0;
    if (!counter.QueryCounter(ticks)) RaiseLastOsError();
    return ticks;
}

// Leaves 80000002 to 80000004 hold 16 bytes each, 48 in all, in the register order EAX, EBX, ECX,
// EDX. The caller must have checked that the processor has them.
std::string BrandString(CpuidSource& cpuid) {
    std::string brand;
    for (std::uint32_t leaf = 0x80000002; leaf <= 0x80000004; ++leaf) {
        const CpuidResult result = cpuid.Query(leaf, 0);
        for (const std::uint32_t value : {result.EAX, result.EBX, result.ECX, result.EDX}) {
            AppendRegisterText(brand, value);
        }
    }
    // Cuts at the first zero byte; c_str() supplies one when all the bytes are used.
    brand.resize(std::strlen(brand.c_str()));
    std::size_t first = 0;
    while (first < brand.size() && static_cast<unsigned char>(brand[first]) <= 32) ++first;
    // A brand of blanks alone leaves first equal to the size, which substr accepts and turns into
    // an empty string; the caller relies on that to fall back to the tables.
    return brand.substr(first);
}

// One row of the name tables, for processors without a usable brand string. Family and model must
// both match exactly.
struct LegacyName {
    unsigned family;
    unsigned model;
    const char* name;
};

constexpr LegacyName IntelNames[] = {
    // clang-format off
    {4, 0, "Intel 486 DX"}, {4, 1, "Intel 486 DX"}, {4, 2, "Intel 486 SX"}, {4, 3, "Intel 486 DX/2"},
    {4, 4, "Intel 486 SL"}, {4, 5, "Intel 486 SX/2"}, {4, 7, "Intel 486 DX/2-WB"}, {4, 8, "Intel 486 DX/4"},
    {4, 9, "Intel 486 DX/4-WB"},
    {5, 0, "Intel Pentium"}, {5, 1, "Intel Pentium"}, {5, 2, "Intel Pentium"}, {5, 4, "Intel Pentium MMX"},
    {5, 7, "Intel Mobile Pentium"}, {5, 8, "Intel Mobile Pentium MMX"},
    {6, 1, "Intel Pentium Pro"}, {6, 3, "Intel Pentium II [Klamath]"}, {6, 5, "Intel Pentium II [Deschutes]"},
    {6, 6, "Intel Celeron [Mendocino]"}, {6, 7, "Intel Pentium III [Katmai]"},
    {6, 8, "Intel Pentium III [Coppermine]"}, {6, 9, "Intel Pentium M [Banias]"},
    {6, 10, "Intel Pentium III Xeon"}, {6, 11, "Intel Pentium III"}, {6, 13, "Intel Pentium M [Dothan]"},
    {15, 0, "Pentium 4 [Willamette]"}, {15, 1, "Pentium 4 [Willamette]"}, {15, 2, "Pentium 4 [Northwood]"},
    {15, 3, "Pentium 4 [Prescott]"}, {15, 4, "Pentium 4 [Prescott]"},
    // clang-format on
};

constexpr LegacyName AmdNames[] = {
    // clang-format off
    {4, 3, "AMD 486 DX/2"}, {4, 7, "AMD 486 DX/2-WB"}, {4, 8, "AMD 486 DX/4"}, {4, 9, "AMD 486 DX/4-WB"},
    {4, 14, "AMD Am5x86-WT"}, {4, 15, "AMD Am5x86-WB"},
    {5, 0, "AMD K5/SSA5"}, {5, 1, "AMD K5"}, {5, 2, "AMD K5"}, {5, 3, "AMD K5"}, {5, 6, "AMD K6"},
    {5, 7, "AMD K6"}, {5, 8, "AMD K6-2"}, {5, 9, "AMD K6-3"}, {5, 13, "AMD K6-2+ / K6-III+"},
    {6, 0, "AMD Athlon"}, {6, 1, "AMD Athlon"}, {6, 2, "AMD Athlon"}, {6, 3, "AMD Duron"},
    {6, 4, "AMD Athlon [Thunderbird]"}, {6, 6, "AMD Athlon [Palamino]"}, {6, 7, "AMD Duron [Morgan]"},
    {6, 8, "AMD Athlon [Thoroughbred]"}, {6, 10, "AMD Athlon [Barton]"},
    {15, 4, "AMD Athlon 64"}, {15, 5, "AMD Athlon 64 FX / Opteron"},
    // clang-format on
};

struct WindowsName {
    std::uint32_t platform;
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t firstBuild;  // the build from which the name holds
    const char* name;
};

// Windows 11 kept the version 10.0 of Windows 10 and tells itself apart only
// by its builds, the first of which was 22000; its row comes first.
constexpr WindowsName WindowsNames[] = {
    // clang-format off
    {WindowsNtPlatform, 3, 51, 0, "Windows NT 3.51"},   {WindowsNtPlatform, 4, 0, 0, "Windows NT 4.0"},
    {WindowsNtPlatform, 5, 0, 0, "Windows 2000"},       {WindowsNtPlatform, 5, 1, 0, "Windows XP"},
    {WindowsNtPlatform, 5, 2, 0, "Windows Server 2003"}, {WindowsNtPlatform, 6, 0, 0, "Windows Vista"},
    {WindowsNtPlatform, 6, 1, 0, "Windows 7"},          {WindowsNtPlatform, 6, 2, 0, "Windows 8"},
    {WindowsNtPlatform, 6, 3, 0, "Windows 8.1"},        {WindowsNtPlatform, 10, 0, 22000, "Windows 11"},
    {WindowsNtPlatform, 10, 0, 0, "Windows 10"},
    {Windows9xPlatform, 4, 0, 0, "Windows 95"},         {Windows9xPlatform, 4, 10, 0, "Windows 98"},
    {Windows9xPlatform, 4, 90, 0, "Windows Me"},
    // clang-format on
};

std::string WindowsNameOf(const OsVersionRecord& version) {
    for (const WindowsName& row : WindowsNames) {
        if (row.platform == version.PlatformId && row.major == version.MajorVersion &&
            row.minor == version.MinorVersion && version.BuildNumber >= row.firstBuild) {
            return row.name;
        }
    }
    return "";
}

}  // namespace

// Clock refers to ProcessClockCache instead of copying it, so a measurement made through one set
// of services serves the next.
DescriptionServices SystemDescriptionServices() {
    return DescriptionServices{
        .Cpuid = SystemCpuidSource(),
        .Counter = SystemPerformanceCounter(),
        .TimeStampCounter = [] { return ReadTimeStampCounter(); },
        .ProcessorCount = [] { return ostravine::ProcessorCount(); },
        .ApicIdsOfProcessors =
            [](std::uint32_t n) { return RunPinnedOnEachProcessor(n, ApicIdThread, ThreadTestDeadline); },
        .Clock = ProcessClockCache,
    };
}

// The first call keeps the processor busy for about three quarters of a second: half a second of
// waiting, then a quarter second that is timed. Later calls return the cached value. An exception
// leaves the cache unmarked, so the next call measures again.
double MeasureClockHz(PerformanceCounter& counter, const std::function<std::uint64_t()>& timeStampCounter,
                      ClockCache& cache) {
    if (cache.ClockMeasured) return cache.CachedClockHz;
    std::int64_t frequency = 0;
    errno = 0;
    if (!counter.QueryFrequency(frequency)) RaiseLastOsError();
    // A counter that does not advance would make the loops below endless.
    if (frequency <= 0) RaiseOsError(0);

    std::int64_t start = ReadCounter(counter);
    std::int64_t target = start + frequency / 2;
    while (ReadCounter(counter) < target) {
    }

    // A fresh start, read just before the time stamp counter. The end is read in the same order,
    // so the delay between the two reads falls on both sides and largely cancels.
    start = ReadCounter(counter);
    const std::uint64_t t0 = timeStampCounter();
    target = start + frequency / 4;
    std::int64_t now = 0;
    do {
        now = ReadCounter(counter);
    } while (now < target);
    const std::uint64_t t1 = timeStampCounter();

    // Divides by the ticks that really passed, not the quarter second aimed at, so a late last
    // reading does no harm. With a frequency of 10,000,000, 2,500,000 ticks passed and 750,000,000
    // cycles counted, the result is 3,000,000,000 Hz. The product is taken in 64 bits before the
    // conversion to double.
    cache.CachedClockHz =
        static_cast<double>((t1 - t0) * static_cast<std::uint64_t>(frequency)) / static_cast<double>(now - start);
    cache.ClockMeasured = true;
    return cache.CachedClockHz;
}

// Bits 24 to 31 of leaf 1 EBX hold the initial APIC id of the processor that executes the
// instruction, so the answer means something only on a thread pinned to one processor.
std::uint32_t ApicIdThread() { return RunCpuidInstruction(1, 0).EBX >> 24; }

// Takes one odd APIC id as the sign that second threads are running: ids 0, 2, 4, 6 give false,
// and 0, 1, 2, 3 give true.
bool HyperThreadingActive(std::uint32_t logicalCount, const DescriptionServices& services) {
    for (const std::uint32_t apicId : services.ApicIdsOfProcessors(logicalCount)) {
        if (apicId & 1u) return true;
    }
    return false;
}

// Each early return keeps what has been found so far, with the remaining fields at their defaults.
ProcessorCounts CountProcessorsAmdStyle(const DescriptionServices& services) {
    ProcessorCounts counts;
    counts.LogicalCount = services.ProcessorCount();
    if (services.Cpuid.Query(0, 0).EAX < 1) return counts;
    const CpuidResult leaf1 = services.Cpuid.Query(1, 0);
    const std::uint32_t logicalPerPackage = Bits(leaf1.EBX, 16, 8);
    // Without the flag in bit 28 the count in EBX has no meaning, and a zero count gives nothing
    // to divide.
    if (!Bit(leaf1.EDX, 28) || logicalPerPackage == 0) return counts;
    if (services.Cpuid.Query(0x80000000, 0).EAX < 0x80000008) return counts;
    // The field stores the cores less one: a low byte of 7 means 8 cores, and a leaf-1 count of 16
    // then gives 16 / 8 = 2 threads per core.
    counts.CoresPerPackage = Bits(services.Cpuid.Query(0x80000008, 0).ECX, 0, 8) + 1;
    counts.ThreadsPerCore = logicalPerPackage / counts.CoresPerPackage;
    // More cores than the leaf-1 count would give 0 threads per core, and
    // the counts text would divide by it.
    if (counts.ThreadsPerCore == 0) counts.ThreadsPerCore = 1;
    // The APIC ids are asked for only when the leaves report more than one thread, which spares
    // other machines the pinned threads.
    if (counts.ThreadsPerCore > 1 && !HyperThreadingActive(counts.LogicalCount, services)) counts.ThreadsPerCore = 1;
    return counts;
}

ProcessorCounts CountProcessorsIntelStyle(const DescriptionServices& services) {
    ProcessorCounts counts;
    counts.LogicalCount = services.ProcessorCount();
    const std::uint32_t highestStandard = services.Cpuid.Query(0, 0).EAX;
    // Read ahead of the leaf-1 checks, so the core count survives when the flag in bit 28 is
    // clear.
    if (highestStandard >= 4) {
        // Sub-leaf 0, the first cache level, always exists; its cores field
        // is the same on every level.
        counts.CoresPerPackage = Bits(services.Cpuid.Query(4, 0).EAX, 26, 6) + 1;
    }
    if (highestStandard < 1) return counts;
    const CpuidResult leaf1 = services.Cpuid.Query(1, 0);
    if (!Bit(leaf1.EDX, 28)) return counts;
    counts.ThreadsPerCore = Bits(leaf1.EBX, 16, 8);
    if (counts.ThreadsPerCore == 0) {
        counts.ThreadsPerCore = 1;
    } else if (counts.ThreadsPerCore > 1 && !HyperThreadingActive(counts.LogicalCount, services)) {
        counts.ThreadsPerCore = 1;
    }
    return counts;
}

// A single processor adds nothing to the description. For 8 logical processors with 2 threads per
// core and 4 cores per package the text is ", 8 logical CPUs, 4 CPU cores, 1 physical CPUs"; the
// first two parts appear only when their number per core or package is above 1.
std::string CountsText(const ProcessorCounts& counts) {
    if (counts.LogicalCount <= 1) return "";
    // A zero count is taken as 1, as both values are divisors below.
    const std::uint64_t threads = counts.ThreadsPerCore == 0 ? 1 : counts.ThreadsPerCore;
    const std::uint64_t cores = counts.CoresPerPackage == 0 ? 1 : counts.CoresPerPackage;
    // Leaf-1 counts larger than the processors we may use make the
    // divisions truncate to 0, and a machine has at least one of each.
    auto atLeastOne = [](std::uint64_t count) {
        return static_cast<unsigned long long>(std::max<std::uint64_t>(count, 1));
    };
    std::string text;
    if (threads > 1) text += Format(", %u logical CPUs", counts.LogicalCount);
    if (cores > 1) text += Format(", %llu CPU cores", atLeastOne(counts.LogicalCount / threads));
    text += Format(", %llu physical CPUs", atLeastOne(counts.LogicalCount / (threads * cores)));
    return text;
}

std::string LegacyProcessorName(const std::string& vendor, unsigned family, unsigned model) {
    // A generic lambda, because the two tables are arrays of different lengths and so of different
    // types.
    auto lookUp = [&](const auto& table) -> std::string {
        for (const LegacyName& entry : table) {
            if (entry.family == family && entry.model == model) return entry.name;
        }
        return "";
    };
    if (vendor == VendorIdentifiers[VendorIntel]) return lookUp(IntelNames);
    if (vendor == VendorIdentifiers[VendorAmd]) return lookUp(AmdNames);
    return "";
}

// Prefers the brand string, then the table name, each followed by the signature in parentheses;
// with neither, the signature stands alone. Without leaf 1 there is no signature, and the result
// is empty.
std::string ProcessorNameAndSignature(CpuidSource& cpuid) {
    const CpuidResult leaf0 = cpuid.Query(0, 0);
    if (leaf0.EAX < 1) return "";
    const std::string vendor = VendorString(leaf0);
    const ProcessorSignatureFields signature = DecodeProcessorSignature(cpuid.Query(1, 0).EAX);
    const unsigned family = signature.Family;
    const unsigned model = signature.Model;
    std::string text;
    if (signature.BaseFamily == 15) {
        // The family as the probe counts it (019 for family 19h), not 15 + 16 x extended family.
        text = Format("%s, type %.1X, family %.3X, model %.2X, stepping %.1X", vendor.c_str(), signature.Type, family,
                      model, signature.Stepping);
    } else {
        text = Format("%s, type %.1X, family %.1X, model %.1X, stepping %.1X", vendor.c_str(), signature.Type, family,
                      model, signature.Stepping);
    }
    // All three brand leaves must exist, so the highest extended leaf is compared with the last of
    // them.
    if (cpuid.Query(0x80000000, 0).EAX >= 0x80000004) {
        // Some processors have the brand leaves but leave them blank; they
        // are named like those without, not by an empty name.
        const std::string brand = BrandString(cpuid);
        if (!brand.empty()) return brand + " (" + text + ")";
    }
    const std::string name = LegacyProcessorName(vendor, family, model);
    return name.empty() ? text : name + " (" + text + ")";
}

std::string ProcessorDescription(const DescriptionServices& services) {
    const double megahertz = MeasureClockHz(services.Counter, services.TimeStampCounter, services.Clock) / 1000000.0;
    const std::string nameAndSignature = ProcessorNameAndSignature(services.Cpuid);
    const bool amd = IdentifyVendor(services.Cpuid.Query(0, 0)) == VendorAmd;
    // Vendors other than AMD, unknown ones included, are counted the Intel way.
    const ProcessorCounts counts = amd ? CountProcessorsAmdStyle(services) : CountProcessorsIntelStyle(services);
    return nameAndSignature + ", " + FormatFixed(megahertz, 1) + " MHz" + CountsText(counts);
}

std::string ProcessorDescription() { return ProcessorDescription(SystemDescriptionServices()); }

// Version 5.1.2600 on the NT platform with "Service Pack 2" gives "Windows XP (NT.5.1.2600)
// Service Pack 2". Without a service pack the text ends in the blank after the parenthesis.
std::string DescribeOsVersion(const OsVersionRecord& version) {
    std::string text;
    switch (version.PlatformId) {
        case WindowsNtPlatform: text = WindowsNameOf(version) + " (NT."; break;
        case Windows9xPlatform: text = WindowsNameOf(version) + " (9x."; break;
        case LinuxPlatform: text = version.SystemName + " (Linux."; break;
        default: break;
    }
    text += Format("%u.%u.%u", version.MajorVersion, version.MinorVersion, version.BuildNumber);
    text += ") ";
    text += version.ServicePack.c_str();  // up to its first zero character
    return text;
}

std::string OsDescription() { return DescribeOsVersion(QueryOsVersion()); }

std::string FeatureList(const TProcessorFacts& facts) {
    // An index outside the table falls back to entry 0, so damaged or unset facts still give a
    // text.
    std::string text = facts.VendorIndex < VendorNames.size() ? VendorNames[facts.VendorIndex] : VendorNames[0];
    static constexpr std::pair<ProcessorFeature, const char*> Words[] = {
        {FeatMMX, " MMX"}, {FeatSSE, " SSE"}, {FeatSSE2, " SSE2"}, {FeatSSE3, " SSE3"}};
    for (const auto& [feature, word] : Words) {
        if (HasFeature(facts, feature)) text += word;
    }
    return text;
}

std::string FeatureList() { return FeatureList(ProcessorFacts); }

std::string BuildToolName() {
    return Format("%s %d.%d.%d", OSTRAVINE_COMPILER_NAME, OSTRAVINE_COMPILER_MAJOR, OSTRAVINE_COMPILER_MINOR,
                  OSTRAVINE_COMPILER_PATCH) +
           AbiMarkAfter(" ");
}

// The separator appears only together with a mark, so callers can append the result without
// testing for an empty one.
std::string AbiMarkAfter(const std::string& separator) {
    const std::string mark = OSTRAVINE_ABI_MARK;
    return mark.empty() ? mark : separator + mark;
}

std::string BuildSettings() { return std::string("R-") + " Q-" + " O+"; }

std::string ProgramVersion() {
    // Opened through the process's own link, which reaches the running file
    // even after its name has been replaced or deleted by a rebuild.
    const FileVersionNumbers version = ReadFileVersion(RunningProgramFile());
    return Format("%u.%u.%u", version.Major, version.Minor, version.Release);
}

FileVersionNumbers ReadFileVersion(const std::string& fileName) { return ReadProgramFileVersion(fileName); }

// A generic target covers many processors, so vendor, family and model are added, the last two in
// decimal: family 19h, model 1 gives "Blended_SSE2_AMD_F25_M1".
std::string ResultFileNameBase(const TProcessorFacts& facts, TProcessorTarget target) {
    const char* targetName = TargetNames[target < TargetNames.size() ? target : 0];
    // Relies on the enum order, with the specific processors after LastGenericTarget; their names
    // stand alone. A value past the table also returns here, with the name of entry 0.
    if (target > LastGenericTarget) return targetName;
    const char* vendorName = VendorNames[facts.VendorIndex < VendorNames.size() ? facts.VendorIndex : 0];
    return Format("%s_%s_F%d_M%d", targetName, vendorName, facts.Family, facts.Model);
}

}  // namespace ostravine
