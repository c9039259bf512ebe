// The CPUID probe: leaf by leaf into the processor facts.
#include "sysinfo/ProcessorProbe.h"

#include "platform/Fpu.h"

namespace ostravine {

namespace {

bool Bit(std::uint32_t value, int bit) { return (value >> bit) & 1u; }

// Pairs a feature with its bit in a CPUID register, since the two numberings differ: FeatTSC is
// bit 1 of the facts but bit 4 of EDX.
struct FeatureBit {
    ProcessorFeature feature;
    int bit;
};

// Needs VendorIndex to be set already, because the MONITOR and SEP decisions depend on it.
void ProbeStandardFeatures(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf1 = cpuid.Query(1, 0);
    facts.ProcessorSignature = leaf1.EAX;
    const ProcessorSignatureFields signature = DecodeProcessorSignature(leaf1.EAX);
    facts.Family = static_cast<std::uint8_t>(signature.Family);
    facts.Model = static_cast<std::uint8_t>(signature.Model);
    facts.BaseModel = static_cast<std::uint8_t>(signature.BaseModel);
    static constexpr FeatureBit EdxFeatures[] = {
        // clang-format off
        {FeatFPU, 0}, {FeatTSC, 4}, {FeatCX8, 8}, {FeatSEP, 11}, {FeatCMOV, 15},
        {FeatMMX, 23}, {FeatFXSR, 24}, {FeatSSE, 25}, {FeatSSE2, 26},
        // clang-format on
    };
    for (const FeatureBit& entry : EdxFeatures) {
        if (Bit(leaf1.EDX, entry.bit)) AddFeature(facts, entry.feature);
    }
    if (Bit(leaf1.ECX, 0)) AddFeature(facts, FeatSSE3);
    // Recorded for Intel alone; on other vendors the bit is ignored.
    if (Bit(leaf1.ECX, 3) && facts.VendorIndex == VendorIntel) AddFeature(facts, FeatMONITOR);
    if (Bit(leaf1.ECX, 13)) AddFeature(facts, FeatCX16);
    // Early Pentium Pro steppings set the bit without a working SYSENTER.
    if (HasFeature(facts, FeatSEP) && facts.VendorIndex == VendorIntel &&
        (facts.ProcessorSignature & 0x0FFF3FFF) < 0x633) {
        // The mask drops bits 14, 15 and 28 to 31 of the signature. Signature 0x619 (family 6,
        // model 1) is below 0x633 and loses the feature, while 0x633 itself keeps it.
        RemoveFeature(facts, FeatSEP);
    }
}

// Adds to the features found in leaf 1 and clears none. The caller first checks that the processor
// reports this leaf.
void ProbeExtendedFeatures(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf = cpuid.Query(0x80000001, 0);
    static constexpr FeatureBit EdxFeatures[] = {
        // clang-format off
        {FeatX64, 29}, {FeatMMXExt, 22}, {Feat3DNowExt, 30}, {Feat3DNow, 31},
        // clang-format on
    };
    for (const FeatureBit& entry : EdxFeatures) {
        if (Bit(leaf.EDX, entry.bit)) AddFeature(facts, entry.feature);
    }
}

bool IsCyrixLike(const TProcessorFacts& facts) {
    return facts.VendorIndex == VendorCyrix || facts.VendorIndex == VendorNationalSemiconductor;
}

// Translates one descriptor byte of leaf 2 into a cache size. A later descriptor for the same
// cache replaces an earlier one, so the order of the calls matters.
void ApplyCacheDescriptor(std::uint8_t descriptor, TProcessorFacts& facts) {
    switch (descriptor) {
        case 0x06: facts.L1CodeCacheKB = 8; break;
        case 0x08: facts.L1CodeCacheKB = 16; break;
        case 0x0A: facts.L1DataCacheKB = 8; break;
        case 0x0C: facts.L1DataCacheKB = 16; break;
        case 0x22: facts.L3CacheKB = 512; break;
        case 0x23: facts.L3CacheKB = 1024; break;
        case 0x25: facts.L3CacheKB = 2048; break;
        case 0x29: facts.L3CacheKB = 4096; break;
        case 0x2C: facts.L1DataCacheKB = 32; break;
        case 0x30: facts.L1CodeCacheKB = 32; break;
        case 0x39:
        case 0x3B: facts.L2CacheKB = 128; break;
        case 0x3C: facts.L2CacheKB = 256; break;
        case 0x40:
            // "No third-level cache" only means something once a second level was seen.
            if (facts.L2CacheKB != 0) facts.L3CacheKB = 0;
            break;
        case 0x41: facts.L2CacheKB = 128; break;
        case 0x42: facts.L2CacheKB = 256; break;
        case 0x43: facts.L2CacheKB = 512; break;
        case 0x44: facts.L2CacheKB = 1024; break;
        case 0x45: facts.L2CacheKB = 2048; break;
        case 0x60: facts.L1DataCacheKB = 16; break;
        case 0x66: facts.L1DataCacheKB = 8; break;
        case 0x67: facts.L1DataCacheKB = 16; break;
        case 0x68: facts.L1DataCacheKB = 32; break;
        case 0x70:
            // Cyrix and National Semiconductor use 0x70 for a TLB, not a trace cache.
            if (!IsCyrixLike(facts)) facts.L1CodeCacheKB = 12;
            break;
        case 0x71: facts.L1CodeCacheKB = 16; break;
        case 0x72: facts.L1CodeCacheKB = 32; break;
        case 0x78: facts.L2CacheKB = 1024; break;
        case 0x79: facts.L2CacheKB = 128; break;
        case 0x7A: facts.L2CacheKB = 256; break;
        case 0x7B: facts.L2CacheKB = 512; break;
        case 0x7C: facts.L2CacheKB = 1024; break;
        case 0x7D: facts.L2CacheKB = 2048; break;
        case 0x7F: facts.L2CacheKB = 512; break;
        case 0x80:
            // This one descriptor sets both first-level sizes; for other vendors it changes
            // nothing.
            if (IsCyrixLike(facts)) facts.L1CodeCacheKB = facts.L1DataCacheKB = 8;
            break;
        case 0x82: facts.L2CacheKB = 256; break;
        case 0x83: facts.L2CacheKB = 512; break;
        case 0x84: facts.L2CacheKB = 1024; break;
        case 0x85: facts.L2CacheKB = 2048; break;
        case 0x86: facts.L2CacheKB = 512; break;
        case 0x87: facts.L2CacheKB = 1024; break;
        // Zero bytes and descriptors not listed above leave the facts as they are.
        default: break;
    }
}

void ProbeCacheDescriptors(CpuidSource& cpuid, TProcessorFacts& facts) {
    CpuidResult leaf = cpuid.Query(2, 0);
    // The low byte of EAX says how often leaf 2 must be asked; 0 decodes nothing. For EAX =
    // 0x665B5001 there is one pass with descriptors 0x50, 0x5B and 0x66, of which only 0x66 is
    // listed and sets the L1 data cache to 8 KB.
    const unsigned passes = leaf.EAX & 0xFF;
    for (unsigned pass = 1; pass <= passes; ++pass) {
        // Byte 0 of EAX is the pass count, not a descriptor.
        for (int byte = 1; byte < 4; ++byte) ApplyCacheDescriptor((leaf.EAX >> (8 * byte)) & 0xFF, facts);
        for (const std::uint32_t value : {leaf.EBX, leaf.ECX, leaf.EDX}) {
            for (int byte = 0; byte < 4; ++byte) ApplyCacheDescriptor((value >> (8 * byte)) & 0xFF, facts);
        }
        // The first answer was fetched before the loop, so the last pass asks for no more.
        if (pass < passes) leaf = cpuid.Query(2, 0);
    }
}

// Runs after the leaf 2 descriptors and overwrites the second-level size they gave.
void ProbeExtendedCaches(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf5 = cpuid.Query(0x80000005, 0);
    // Cyrix and Intel keep the first-level sizes from leaf 2. For the others the top byte is the
    // size in KB: ECX = 0x40020140 gives 64.
    if (facts.VendorIndex != VendorCyrix && facts.VendorIndex != VendorIntel) {
        facts.L1CodeCacheKB = static_cast<std::uint16_t>(leaf5.EDX >> 24);
        facts.L1DataCacheKB = static_cast<std::uint16_t>(leaf5.ECX >> 24);
    }
    const CpuidResult leaf6 = cpuid.Query(0x80000006, 0);
    // The mask keeps base family, base model and stepping, so 0x630 is family 6, model 3, stepping
    // 0.
    if (facts.VendorIndex == VendorAmd && (facts.ProcessorSignature & 0xFFF) == 0x630) {
        // Duron model 3 stepping 0 reports its 64 KB second level wrongly.
        facts.L2CacheKB = 64;
    } else if (facts.VendorIndex == VendorCentaur && facts.Family == 6 && (facts.Model == 7 || facts.Model == 8)) {
        // These C3 cores give the size in the top byte alone.
        facts.L2CacheKB = static_cast<std::uint16_t>(leaf6.ECX >> 24);
    } else {
        // The upper half of ECX is the size in KB: 0x02008140 gives 0x0200, which is 512.
        facts.L2CacheKB = static_cast<std::uint16_t>(leaf6.ECX >> 16);
    }
}

// The SSE levels go together, because they share registers that the operating system must save.
// MMX and the other features stay.
void ConfirmOsXmmSupport(const ProbeEnvironment& environment, TProcessorFacts& facts) {
    if (!environment.OsSupportsXmm()) {
        RemoveFeature(facts, FeatSSE);
        RemoveFeature(facts, FeatSSE2);
        RemoveFeature(facts, FeatSSE3);
    }
}

}  // namespace

ProbeEnvironment SystemProbeEnvironment() {
    return ProbeEnvironment{
        .HasCpuidInstruction = [] { return ostravine::HasCpuidInstruction(); },
        // The presence test leaves the x87 unit re-initialised; put back the
        // word the system runs under.
        .HasFpu =
            [] {
                const bool present = ostravine::HasFpu();
                if (present) ReinitialiseFpu();
                return present;
            },
        .OsSupportsXmm = [] { return TrialSseInstructionSucceeds(); },
    };
}

// HasFpu is there to complete the record; ProbeProcessor asks it only when HasCpuidInstruction
// returns false.
ProbeEnvironment RecordedProbeEnvironment() {
    return ProbeEnvironment{
        .HasCpuidInstruction = [] { return true; },
        .HasFpu = [] { return true; },
        .OsSupportsXmm = [] { return true; },
    };
}

TProcessorFacts ProbeProcessor(CpuidSource& cpuid, const ProbeEnvironment& environment) {
    // Declared outside the try, so that an exception from a query still leaves the fields filled
    // so far to return.
    TProcessorFacts facts;
    try {
        if (!environment.HasCpuidInstruction()) {
            // Without CPUID the x87 unit is the one thing that can be learnt; vendor, signature
            // and caches stay 0.
            if (environment.HasFpu()) AddFeature(facts, FeatFPU);
            return facts;
        }
        const CpuidResult leaf0 = cpuid.Query(0, 0);
        const std::uint32_t highestStandard = leaf0.EAX;
        // Must come before the steps below, which choose by vendor.
        facts.VendorIndex = IdentifyVendor(leaf0);
        if (highestStandard >= 1) ProbeStandardFeatures(cpuid, facts);
        if (highestStandard >= 2) ProbeCacheDescriptors(cpuid, facts);
        // Extended leaves have their own maximum; a value below 0x80000001 skips them.
        const std::uint32_t highestExtended = cpuid.Query(0x80000000, 0).EAX;
        if (highestExtended >= 0x80000001) ProbeExtendedFeatures(cpuid, facts);
        // The trial instruction is run only on a processor that reports SSE.
        if (HasFeature(facts, FeatSSE)) ConfirmOsXmmSupport(environment, facts);
        if (highestExtended >= 0x80000006) ProbeExtendedCaches(cpuid, facts);
    } catch (...) {
        // The probe never fails visibly: what was learnt so far stands.
    }
    return facts;
}

}  // namespace ostravine
