// The vendor and feature name tables, and the decoders of leaf 0 and leaf 1.
#include "sysinfo/ProcessorFacts.h"

namespace ostravine {

// The position is the vendor index kept in the facts, so the order must match VendorNames and the
// Vendor constants of the header, such as VendorIntel = 4.
const std::array<const char*, 11> VendorIdentifiers = {
    "",
    "AuthenticAMD",
    "CentaurHauls",
    "CyrixInstead",
    "GenuineIntel",
    "GenuineTMx86",
    "NexGenDriven",
    "RiseRiseRise",
    "UMC UMC UMC ",
    "Geode by NSC",
    "SiS SiS SiS ",
};

const std::array<const char*, 11> VendorNames = {
    "Unknown", "AMD", "Centaur (VIA)",          "Cyrix", "Intel", "Transmeta", "NexGen",
    "Rise",    "UMC", "National Semiconductor", "SiS",
};

const char* FeatureName(ProcessorFeature feature) {
    static constexpr const char* Names[ProcessorFeatureCount] = {
        // clang-format off
        "FPU", "TSC",  "CX8",   "SEP", "CMOV",   "MMX",      "FXSR",     "SSE",
        "SSE2", "SSE3", "MONITOR", "CX16", "X64", "MMXExt", "3DNowExt", "3DNow",
        // clang-format on
    };
    // Names follows the order of the enum; a value past its end gives an empty text.
    return feature < ProcessorFeatureCount ? Names[feature] : "";
}

void AppendRegisterText(std::string& text, std::uint32_t value) {
    // For example, 0x756E6547 appends 0x47, 0x65, 0x6E, 0x75, which is "Genu".
    for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string VendorString(const CpuidResult& leaf0) {
    std::string vendor;
    // EDX comes before ECX; in plain register order "GenuineIntel" would read "GenuntelineI".
    for (const std::uint32_t value : {leaf0.EBX, leaf0.EDX, leaf0.ECX}) AppendRegisterText(vendor, value);
    return vendor;
}

std::uint8_t IdentifyVendor(const CpuidResult& leaf0) {
    const std::string vendor = VendorString(leaf0);
    // The test comes before the decrement, so the body sees 10 down to 0 and the unsigned index
    // never wraps inside it.
    for (std::size_t index = VendorIdentifiers.size(); index-- > 0;) {
        if (vendor == VendorIdentifiers[index]) return static_cast<std::uint8_t>(index);
    }
    return 0;
}

ProcessorSignatureFields DecodeProcessorSignature(std::uint32_t signature) {
    const auto bits = [signature](int low, int count) { return (signature >> low) & ((1u << count) - 1); };
    ProcessorSignatureFields fields;
    fields.Stepping = bits(0, 4);
    fields.BaseModel = bits(4, 4);
    fields.BaseFamily = bits(8, 4);
    fields.Type = bits(12, 2);
    fields.Family = fields.BaseFamily;
    fields.Model = fields.BaseModel;
    // For example, 0x00020FB1 has base family 15, base model 11 and extended model 2, giving
    // family 15 and model 11 + 16 * 2 = 43.
    if (fields.BaseFamily == 15) {
        fields.Family += bits(20, 8);
        fields.Model += 16 * bits(16, 4);
    }
    return fields;
}

}  // namespace ostravine
