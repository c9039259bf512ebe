// The vendor and feature name tables.
#include "sysinfo/ProcessorFacts.h"

namespace ostravine {

const std::array<const char*, 11> VendorIdentifiers = {
    "",             "AuthenticAMD", "CentaurHauls", "CyrixInstead", "GenuineIntel", "GenuineTMx86",
    "NexGenDriven", "RiseRiseRise", "UMC UMC UMC ", "Geode by NSC", "SiS SiS SiS ",
};

const std::array<const char*, 11> VendorNames = {
    "Unknown", "AMD", "Centaur (VIA)", "Cyrix", "Intel", "Transmeta", "NexGen", "Rise", "UMC",
    "National Semiconductor", "SiS",
};

const char* FeatureName(ProcessorFeature feature) {
    static constexpr const char* Names[ProcessorFeatureCount] = {
        "FPU", "TSC",  "CX8",   "SEP", "CMOV",   "MMX",      "FXSR",     "SSE",
        "SSE2", "SSE3", "MONITOR", "CX16", "X64", "MMXExt", "3DNowExt", "3DNow",
    };
    return feature < ProcessorFeatureCount ? Names[feature] : "";
}

}  // namespace ostravine
