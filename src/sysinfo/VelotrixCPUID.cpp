// The CPUID probe, the recorded CPUID source and the target classification.
#include "sysinfo/VelotrixCPUID.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/Errors.h"
#include "platform/Fpu.h"

namespace ostravine {

const std::array<const char*, 11> VendorIdentifiers = {
    "",             "AuthenticAMD", "CentaurHauls", "CyrixInstead", "GenuineIntel", "GenuineTMx86",
    "NexGenDriven", "RiseRiseRise", "UMC UMC UMC ", "Geode by NSC", "SiS SiS SiS ",
};

const std::array<const char*, 11> VendorNames = {
    "Unknown", "AMD", "Centaur (VIA)", "Cyrix", "Intel", "Transmeta", "NexGen", "Rise", "UMC",
    "National Semiconductor", "SiS",
};

const std::array<const char*, TargetAMD64X2 + 1> TargetNames = {
    "RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE", "Blended_SSE2", "Dothan",
    "Yonah",          "Northwood",    "Presler",     "AMD_64",      "AMD_64X2",
};

TProcessorFacts ProcessorFacts;
TProcessorTarget ProcessorTarget = TargetRTLReplacement;

const char* FeatureName(ProcessorFeature feature) {
    static constexpr const char* Names[ProcessorFeatureCount] = {
        "FPU", "TSC",  "CX8",   "SEP", "CMOV",   "MMX",      "FXSR",     "SSE",
        "SSE2", "SSE3", "MONITOR", "CX16", "X64", "MMXExt", "3DNowExt", "3DNow",
    };
    return feature < ProcessorFeatureCount ? Names[feature] : "";
}

namespace {

class SystemCpuid final : public CpuidSource {
public:
    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override {
        return RunCpuidInstruction(leaf, subLeaf);
    }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

void SkipBlanks(const std::string& text, std::size_t& position) {
    while (position < text.size() && IsBlank(text[position])) ++position;
}

// Exactly eight hexadecimal digits, not followed by a ninth.
bool ParseHex32(const std::string& text, std::size_t& position, std::uint32_t& value) {
    constexpr std::size_t Digits = 8;
    const std::size_t end = position + Digits;
    if (end > text.size() || (end < text.size() && IsHex(text[end]))) return false;
    const char* const first = text.data() + position;
    const auto [after, error] = std::from_chars(first, first + Digits, value, 16);
    if (error != std::errc() || after != first + Digits) return false;
    position = end;
    return true;
}

enum class DumpLine { Other, Cpuid, Unreadable };

// A line that begins with the word CPUID (any case) and a number, after
// leading blanks, is meant as a query; others are the dump's prose. The
// layouts of the public collections: "CPUID 00000001: EAX-EBX-ECX-EDX",
// with a tab or several blanks after the leaf, with or without the colon,
// registers separated by "-" or by blanks; anything after the registers
// and a blank (a sub-leaf note) is ignored.
DumpLine ParseDumpLine(const std::string& line, std::uint32_t& leaf, CpuidResult& result) {
    std::size_t position = 0;
    SkipBlanks(line, position);
    static constexpr char Keyword[] = "CPUID";
    for (const char c : std::string_view(Keyword)) {
        if (position >= line.size() || std::toupper(static_cast<unsigned char>(line[position])) != c) {
            return DumpLine::Other;
        }
        ++position;
    }
    const std::size_t afterKeyword = position;
    SkipBlanks(line, position);
    if (position == afterKeyword || position >= line.size() || !IsHex(line[position])) return DumpLine::Other;
    std::size_t numberEnd = position;
    while (numberEnd < line.size() && IsHex(line[numberEnd])) ++numberEnd;
    if (numberEnd < line.size() && line[numberEnd] != ':' && !IsBlank(line[numberEnd])) return DumpLine::Other;

    if (!ParseHex32(line, position, leaf)) return DumpLine::Unreadable;
    const bool colon = position < line.size() && line[position] == ':';
    if (colon) ++position;
    const std::size_t beforeRegisters = position;
    SkipBlanks(line, position);
    if (!colon && position == beforeRegisters) return DumpLine::Unreadable;
    std::uint32_t* const registers[] = {&result.EAX, &result.EBX, &result.ECX, &result.EDX};
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            const std::size_t beforeSeparator = position;
            SkipBlanks(line, position);
            const bool dash = position < line.size() && line[position] == '-';
            if (dash) {
                ++position;
                SkipBlanks(line, position);
            } else if (position == beforeSeparator) {
                return DumpLine::Unreadable;
            }
        }
        if (!ParseHex32(line, position, *registers[i])) return DumpLine::Unreadable;
    }
    return position >= line.size() || IsBlank(line[position]) ? DumpLine::Cpuid : DumpLine::Unreadable;
}

std::string Hex8(std::uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// A line as a message shows it: a long one is cut.
std::string Quoted(const std::string& line) {
    constexpr std::size_t Shown = 80;
    return "\"" + (line.size() > Shown ? line.substr(0, Shown) + "..." : line) + "\"";
}

// Dumps of public collections are some kilobytes; this leaves room for
// machines with hundreds of processors and stops a device that never ends.
constexpr std::size_t MaxDumpBytes = 16u << 20;

// Four characters of a register, lowest byte first.
void AppendRegister(std::string& text, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint8_t IdentifyVendor(const CpuidResult& leaf0) {
    std::string vendor;
    AppendRegister(vendor, leaf0.EBX);
    AppendRegister(vendor, leaf0.EDX);
    AppendRegister(vendor, leaf0.ECX);
    for (std::size_t index = VendorIdentifiers.size(); index-- > 0;) {
        if (vendor == VendorIdentifiers[index]) return static_cast<std::uint8_t>(index);
    }
    return 0;
}

bool Bit(std::uint32_t value, int bit) { return (value >> bit) & 1u; }

struct FeatureBit {
    ProcessorFeature feature;
    int bit;
};

void ProbeStandardFeatures(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf1 = cpuid.Query(1, 0);
    facts.ProcessorSignature = leaf1.EAX;
    facts.Family = static_cast<std::uint8_t>((leaf1.EAX >> 8) & 0xF);
    facts.Model = facts.BaseModel = static_cast<std::uint8_t>((leaf1.EAX >> 4) & 0xF);
    if (facts.Family == 15) {
        facts.Family = static_cast<std::uint8_t>(facts.Family + ((leaf1.EAX >> 20) & 0xFF));
        facts.Model = static_cast<std::uint8_t>(facts.Model + ((leaf1.EAX >> 16) & 0xF) * 16);
    }
    static constexpr FeatureBit EdxFeatures[] = {
        {FeatFPU, 0}, {FeatTSC, 4}, {FeatCX8, 8}, {FeatSEP, 11}, {FeatCMOV, 15},
        {FeatMMX, 23}, {FeatFXSR, 24}, {FeatSSE, 25}, {FeatSSE2, 26},
    };
    for (const FeatureBit& entry : EdxFeatures) {
        if (Bit(leaf1.EDX, entry.bit)) AddFeature(facts, entry.feature);
    }
    if (Bit(leaf1.ECX, 0)) AddFeature(facts, FeatSSE3);
    if (Bit(leaf1.ECX, 3) && facts.VendorIndex == VendorIntel) AddFeature(facts, FeatMONITOR);
    if (Bit(leaf1.ECX, 13)) AddFeature(facts, FeatCX16);
    // Early Pentium Pro steppings set the bit without a working SYSENTER.
    if (HasFeature(facts, FeatSEP) && facts.VendorIndex == VendorIntel &&
        (facts.ProcessorSignature & 0x0FFF3FFF) < 0x633) {
        RemoveFeature(facts, FeatSEP);
    }
}

void ProbeExtendedFeatures(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf = cpuid.Query(0x80000001, 0);
    static constexpr FeatureBit EdxFeatures[] = {
        {FeatX64, 29}, {FeatMMXExt, 22}, {Feat3DNowExt, 30}, {Feat3DNow, 31},
    };
    for (const FeatureBit& entry : EdxFeatures) {
        if (Bit(leaf.EDX, entry.bit)) AddFeature(facts, entry.feature);
    }
}

bool IsCyrixLike(const TProcessorFacts& facts) {
    return facts.VendorIndex == VendorCyrix || facts.VendorIndex == VendorNationalSemiconductor;
}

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
        if (IsCyrixLike(facts)) facts.L1CodeCacheKB = facts.L1DataCacheKB = 8;
        break;
    case 0x82: facts.L2CacheKB = 256; break;
    case 0x83: facts.L2CacheKB = 512; break;
    case 0x84: facts.L2CacheKB = 1024; break;
    case 0x85: facts.L2CacheKB = 2048; break;
    case 0x86: facts.L2CacheKB = 512; break;
    case 0x87: facts.L2CacheKB = 1024; break;
    default: break;
    }
}

void ProbeCacheDescriptors(CpuidSource& cpuid, TProcessorFacts& facts) {
    CpuidResult leaf = cpuid.Query(2, 0);
    const unsigned passes = leaf.EAX & 0xFF;
    for (unsigned pass = 1; pass <= passes; ++pass) {
        // Byte 0 of EAX is the pass count, not a descriptor.
        for (int byte = 1; byte < 4; ++byte) ApplyCacheDescriptor((leaf.EAX >> (8 * byte)) & 0xFF, facts);
        for (const std::uint32_t value : {leaf.EBX, leaf.ECX, leaf.EDX}) {
            for (int byte = 0; byte < 4; ++byte) ApplyCacheDescriptor((value >> (8 * byte)) & 0xFF, facts);
        }
        if (pass < passes) leaf = cpuid.Query(2, 0);
    }
}

void ProbeExtendedCaches(CpuidSource& cpuid, TProcessorFacts& facts) {
    const CpuidResult leaf5 = cpuid.Query(0x80000005, 0);
    if (facts.VendorIndex != VendorCyrix && facts.VendorIndex != VendorIntel) {
        facts.L1CodeCacheKB = static_cast<std::uint16_t>(leaf5.EDX >> 24);
        facts.L1DataCacheKB = static_cast<std::uint16_t>(leaf5.ECX >> 24);
    }
    const CpuidResult leaf6 = cpuid.Query(0x80000006, 0);
    if (facts.VendorIndex == VendorAmd && (facts.ProcessorSignature & 0xFFF) == 0x630) {
        // Duron model 3 stepping 0 reports its 64 KB second level wrongly.
        facts.L2CacheKB = 64;
    } else if (facts.VendorIndex == VendorCentaur && facts.Family == 6 && (facts.Model == 7 || facts.Model == 8)) {
        // These C3 cores give the size in the top byte alone.
        facts.L2CacheKB = static_cast<std::uint16_t>(leaf6.ECX >> 24);
    } else {
        facts.L2CacheKB = static_cast<std::uint16_t>(leaf6.ECX >> 16);
    }
}

void ConfirmOsXmmSupport(const ProbeEnvironment& environment, TProcessorFacts& facts) {
    if (!environment.OsSupportsXmm()) {
        RemoveFeature(facts, FeatSSE);
        RemoveFeature(facts, FeatSSE2);
        RemoveFeature(facts, FeatSSE3);
    }
}

}  // namespace

CpuidSource& SystemCpuidSource() {
    static SystemCpuid source;
    return source;
}

RecordedCpuidSource::RecordedCpuidSource(std::istream& dump)
    : RecordedCpuidSource(std::string(std::istreambuf_iterator<char>(dump), {}), std::string()) {}

RecordedCpuidSource::RecordedCpuidSource(const std::string& text, const std::string& name) : name_(name) {
    std::size_t start = 0;
    std::size_t lineNumber = 0;
    while (start < text.size()) {
        // Lines end in CR LF, LF or CR alone.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNumber;

        std::uint32_t leaf = 0;
        CpuidResult result{};
        switch (ParseDumpLine(line, leaf, result)) {
            case DumpLine::Other: break;
            case DumpLine::Cpuid:
                leaves_[leaf].push_back(result);
                ++recorded_;
                break;
            case DumpLine::Unreadable:
                throw MessageError(Named() + " line " + std::to_string(lineNumber) + ": " + Quoted(line) +
                                   " is no CPUID line of the form \"CPUID 00000001: 00000F27-00010809-00004400-BFEBFBFF\"");
        }
    }
}

std::string RecordedCpuidSource::Named() const { return name_.empty() ? "The CPUID dump" : "\"" + name_ + "\""; }

RecordedCpuidSource RecordedCpuidSource::FromFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text, MaxDumpBytes)) {
        throw MessageError("Cannot read the CPUID dump \"" + path + "\": " + std::strerror(ENOENT));
    }
    return RecordedCpuidSource(text, path);
}

void RecordedCpuidSource::RequireComplete() const {
    const auto missing = [this](std::uint32_t leaf, std::uint32_t claimedBy, std::uint32_t highest) {
        return MessageError(Named() + " has no line for leaf " + Hex8(leaf) + ", which leaf " + Hex8(claimedBy) +
                            " claims (highest leaf " + Hex8(highest) + ")");
    };
    const auto standard = leaves_.find(0);
    if (standard == leaves_.end()) throw MessageError(Named() + " has no line for leaf 00000000");
    const std::uint32_t highestStandard = standard->second.front().EAX;
    if (highestStandard == 0) {
        throw MessageError(Named() + ": leaf 00000000 claims no leaf 00000001, which identifies the processor");
    }
    // Stops at the first gap, so an absurd claim costs nothing.
    for (std::uint64_t leaf = 1; leaf <= highestStandard; ++leaf) {
        if (!leaves_.count(static_cast<std::uint32_t>(leaf))) throw missing(static_cast<std::uint32_t>(leaf), 0, highestStandard);
    }
    // Without a line for 0x80000000 the processor has no extended leaves;
    // one that answers outside the extended range does not have them either.
    const auto extended = leaves_.find(0x80000000);
    if (extended == leaves_.end()) return;
    const std::uint32_t highestExtended = extended->second.front().EAX;
    if (highestExtended <= 0x80000000 || highestExtended > 0x8000FFFF) return;
    for (std::uint32_t leaf = 0x80000001; leaf <= highestExtended; ++leaf) {
        if (!leaves_.count(leaf)) throw missing(leaf, 0x80000000, highestExtended);
    }
}

CpuidResult RecordedCpuidSource::Query(std::uint32_t leaf, std::uint32_t subLeaf) {
    const auto found = leaves_.find(leaf);
    if (found == leaves_.end() || subLeaf >= found->second.size()) return CpuidResult{};
    return found->second[subLeaf];
}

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

ProbeEnvironment RecordedProbeEnvironment() {
    return ProbeEnvironment{
        .HasCpuidInstruction = [] { return true; },
        .HasFpu = [] { return true; },
        .OsSupportsXmm = [] { return true; },
    };
}

TProcessorFacts ProbeProcessor(CpuidSource& cpuid, const ProbeEnvironment& environment) {
    TProcessorFacts facts;
    try {
        if (!environment.HasCpuidInstruction()) {
            if (environment.HasFpu()) AddFeature(facts, FeatFPU);
            return facts;
        }
        const CpuidResult leaf0 = cpuid.Query(0, 0);
        const std::uint32_t highestStandard = leaf0.EAX;
        facts.VendorIndex = IdentifyVendor(leaf0);
        if (highestStandard >= 1) ProbeStandardFeatures(cpuid, facts);
        if (highestStandard >= 2) ProbeCacheDescriptors(cpuid, facts);
        const std::uint32_t highestExtended = cpuid.Query(0x80000000, 0).EAX;
        if (highestExtended >= 0x80000001) ProbeExtendedFeatures(cpuid, facts);
        if (HasFeature(facts, FeatSSE)) ConfirmOsXmmSupport(environment, facts);
        if (highestExtended >= 0x80000006) ProbeExtendedCaches(cpuid, facts);
    } catch (...) {
        // The probe never fails visibly: what was learnt so far stands.
    }
    return facts;
}

TProcessorTarget ClassifyProcessorTarget(const TProcessorFacts& facts) {
    TProcessorTarget target = TargetRTLReplacement;
    if (HasFeature(facts, FeatSSE2)) {
        target = TargetBlendedSSE2;
    } else if (HasFeature(facts, FeatSSE)) {
        target = TargetBlendedSSE;
    } else if (HasFeature(facts, FeatFPU) && HasFeature(facts, FeatCMOV) && HasFeature(facts, FeatMMX)) {
        target = TargetBlendedMMX;
    } else if (HasFeature(facts, FeatFPU) && HasFeature(facts, FeatCMOV)) {
        target = TargetBlendedIA32;
    }
    if (facts.VendorIndex == VendorAmd && facts.Family == 15) {
        return (facts.BaseModel == 3 || facts.BaseModel == 11) && HasFeature(facts, FeatSSE3) ? TargetAMD64X2
                                                                                              : TargetAMD64;
    }
    if (facts.VendorIndex == VendorIntel && facts.Family == 6) {
        if (facts.Model == 13) return TargetDothan;
        if (facts.Model == 14) return TargetYonah;
    }
    if (facts.VendorIndex == VendorIntel && facts.Family == 15) {
        if (facts.Model <= 2) return TargetNorthwood;
        if (facts.Model == 6) return TargetPresler;
    }
    return target;
}

void InitialiseProcessorIdentification() {
    static std::once_flag once;
    std::call_once(once, [] {
        ProcessorFacts = ProbeProcessor(SystemCpuidSource(), SystemProbeEnvironment());
        ProcessorTarget = ClassifyProcessorTarget(ProcessorFacts);
    });
}

}  // namespace ostravine
