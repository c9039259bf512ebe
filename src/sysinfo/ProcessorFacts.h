// The processor facts record, its vendor tables, and the decoders of the vendor and the signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>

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
    std::uint16_t L1CodeCacheKB = 0;  // trace caches: thousands of micro-operations
    std::uint16_t L1DataCacheKB = 0;
    std::uint16_t L2CacheKB = 0;
    std::uint16_t L3CacheKB = 0;
    std::uint16_t Features = 0;  // bit n: ProcessorFeature n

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

// Indexed by TProcessorFacts::VendorIndex: the twelve characters leaf 0
// returns, and the name the feature list and the file names show.
extern const std::array<const char*, 11> VendorIdentifiers;
extern const std::array<const char*, 11> VendorNames;

// Appends the four characters of a register, lowest byte first: the order
// in which CPUID returns its texts.
void AppendRegisterText(std::string& text, std::uint32_t value);

// The twelve characters of leaf 0 (EBX, EDX, ECX).
std::string VendorString(const CpuidResult& leaf0);

// The index of the entry of VendorIdentifiers that the twelve characters of
// leaf 0 match exactly; 0 when none does.
std::uint8_t IdentifyVendor(const CpuidResult& leaf0);

// The fields of leaf 1 EAX. Family and Model add the extended fields only
// when the base family is 15 (so base family 6 with extended model 9 stays
// model 14); they are not cut to the facts record's 8 bits.
struct ProcessorSignatureFields {
    unsigned Stepping = 0;
    unsigned BaseModel = 0;
    unsigned BaseFamily = 0;
    unsigned Type = 0;
    unsigned Family = 0;
    unsigned Model = 0;
};
ProcessorSignatureFields DecodeProcessorSignature(std::uint32_t signature);

}  // namespace ostravine
