// The processor facts found by CPUID at start-up, and the target they classify into.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "platform/Cpu.h"

namespace ostravine {

// Bit numbers of TProcessorFacts::Features.
enum ProcessorFeature : std::uint8_t {
    FeatFPU,
    FeatTSC,
    FeatCX8,
    FeatSEP,
    FeatCMOV,
    FeatMMX,
    FeatFXSR,
    FeatSSE,
    FeatSSE2,
    FeatSSE3,
    FeatMONITOR,
    FeatCX16,
    FeatX64,
    FeatMMXExt,
    Feat3DNowExt,
    Feat3DNow,
};
inline constexpr int ProcessorFeatureCount = Feat3DNow + 1;

struct TProcessorFacts {
    std::uint8_t VendorIndex = 0;          // into VendorIdentifiers and VendorNames; 0: none recognised
    std::uint32_t ProcessorSignature = 0;  // leaf 1 EAX as returned
    std::uint8_t Family = 0;               // base family, plus the extended family when the base is 15
    std::uint8_t Model = 0;                // base model, plus 16 x extended model when the base family is 15
    std::uint8_t BaseModel = 0;
    std::uint16_t L1CodeCacheKB = 0;       // trace caches: thousands of micro-operations
    std::uint16_t L1DataCacheKB = 0;
    std::uint16_t L2CacheKB = 0;
    std::uint16_t L3CacheKB = 0;
    std::uint16_t Features = 0;            // bit n: ProcessorFeature n

    bool operator==(const TProcessorFacts&) const = default;
};

constexpr bool HasFeature(const TProcessorFacts& facts, ProcessorFeature feature) {
    return (facts.Features >> feature) & 1u;
}
constexpr void AddFeature(TProcessorFacts& facts, ProcessorFeature feature) {
    facts.Features = static_cast<std::uint16_t>(facts.Features | (1u << feature));
}
constexpr void RemoveFeature(TProcessorFacts& facts, ProcessorFeature feature) {
    facts.Features = static_cast<std::uint16_t>(facts.Features & ~(1u << feature));
}

// The member's name without "Feat" ("SSE2", "3DNowExt").
const char* FeatureName(ProcessorFeature feature);

inline constexpr std::uint8_t VendorAmd = 1;
inline constexpr std::uint8_t VendorCentaur = 2;
inline constexpr std::uint8_t VendorCyrix = 3;
inline constexpr std::uint8_t VendorIntel = 4;
inline constexpr std::uint8_t VendorNationalSemiconductor = 9;

extern const std::array<const char*, 11> VendorIdentifiers;
extern const std::array<const char*, 11> VendorNames;
// The targets in the order of TargetNames: the generic instruction-set
// levels up to Blended_SSE2, then specific processors. 8 bits, as the result
// files' names and the caption index TargetNames with it.
enum TProcessorTarget : std::uint8_t {
    TargetRTLReplacement,
    TargetBlendedIA32,
    TargetBlendedMMX,
    TargetBlendedSSE,
    TargetBlendedSSE2,
    TargetDothan,
    TargetYonah,
    TargetNorthwood,
    TargetPresler,
    TargetAMD64,
    TargetAMD64X2,
};
inline constexpr TProcessorTarget LastGenericTarget = TargetBlendedSSE2;

extern const std::array<const char*, TargetAMD64X2 + 1> TargetNames;

// Found once at start-up by InitialiseProcessorIdentification, read-only after.
extern TProcessorFacts ProcessorFacts;
extern TProcessorTarget ProcessorTarget;

// One CPUID query. The probe and the processor description read the
// processor only through this, so recorded processors can stand in.
class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    virtual CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) = 0;
};

// The processor this code runs on.
CpuidSource& SystemCpuidSource();

// A processor recorded as lines "CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF"
// (leaf: EAX-EBX-ECX-EDX in hexadecimal, as public CPUID dump collections
// write them; also with a tab or blanks after the leaf, without the colon,
// or with the registers separated by blanks; lines end in CR LF, LF or CR).
// A leaf on several lines gives sub-leaves 0, 1, 2, ... in order; other
// lines, and anything after the four registers and a blank, are ignored; a
// leaf or sub-leaf that is not recorded reads as zeros.
class RecordedCpuidSource : public CpuidSource {
public:
    // A line that begins like a query ("CPUID" and a number) but cannot be
    // read raises MessageError naming the line by its number; name (the
    // file) heads the message.
    explicit RecordedCpuidSource(std::istream& dump);
    RecordedCpuidSource(const std::string& text, const std::string& name);
    // Raises MessageError for a missing file, a folder, a file over 16 MiB
    // or an unreadable line, each naming the file.
    static RecordedCpuidSource FromFile(const std::string& path);

    // Raises MessageError naming the leaf when the recording cannot identify
    // a processor: no leaf 0, a leaf 0 that claims no leaf 1, or a leaf
    // missing inside the range that leaf 0 or leaf 0x80000000 claims.
    void RequireComplete() const;

    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override;
    // Number of CPUID lines read; 0 means the text was no dump at all.
    std::size_t RecordedQueries() const { return recorded_; }

private:
    std::string Named() const;

    std::string name_;
    std::map<std::uint32_t, std::vector<CpuidResult>> leaves_;
    std::size_t recorded_ = 0;
};

// What the probe needs besides CPUID: the instruction's presence test, the
// x87 presence test for processors without it, and the trial SSE
// instruction that tells whether the operating system supports SSE.
struct ProbeEnvironment {
    std::function<bool()> HasCpuidInstruction;
    std::function<bool()> HasFpu;
    std::function<bool()> OsSupportsXmm;
};

// This processor and operating system.
ProbeEnvironment SystemProbeEnvironment();
// A recorded processor taken at its word: it has CPUID and its operating
// system supports the SSE registers it reports.
ProbeEnvironment RecordedProbeEnvironment();

// Identifies the processor. Never fails: whatever cannot be learnt stays 0.
TProcessorFacts ProbeProcessor(CpuidSource& cpuid, const ProbeEnvironment& environment);

TProcessorTarget ClassifyProcessorTarget(const TProcessorFacts& facts);

// Probes this processor into ProcessorFacts and classifies it into
// ProcessorTarget, once per process; later calls do nothing. Runs before the
// window exists.
void InitialiseProcessorIdentification();

}  // namespace ostravine
