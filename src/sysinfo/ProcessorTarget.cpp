// The classification of the processor facts into a target.
#include "sysinfo/ProcessorTarget.h"

namespace ostravine {

// Indexed by TProcessorTarget, so the names must keep the order of its values.
const std::array<const char*, TargetAMD64X2 + 1> TargetNames = {
    "RTLReplacement", "Blended_IA32", "Blended_MMX", "Blended_SSE", "Blended_SSE2", "Dothan",
    "Yonah",          "Northwood",    "Presler",     "AMD_64",      "AMD_64X2",
};

// Picks a general target from the features, strongest first, then lets known AMD and Intel
// families override it.
TProcessorTarget ClassifyProcessorTarget(const TProcessorFacts& facts) {
    TProcessorTarget target = TargetRTLReplacement;
    if (HasFeature(facts, FeatSSE2)) {
        target = TargetBlendedSSE2;
    } else if (HasFeature(facts, FeatSSE)) {
        target = TargetBlendedSSE;
    } else if (HasFeature(facts, FeatFPU) && HasFeature(facts, FeatCMOV) && HasFeature(facts, FeatMMX)) {
        // MMX without CMOV is not enough and leaves TargetRTLReplacement.
        target = TargetBlendedMMX;
    } else if (HasFeature(facts, FeatFPU) && HasFeature(facts, FeatCMOV)) {
        target = TargetBlendedIA32;
    }
    if (facts.VendorIndex == VendorAmd && facts.Family == 15) {
        // Uses the base model, which leaves out the extended part: signature 0x00020FB1 has model
        // 43 but base model 11, so with SSE3 it becomes TargetAMD64X2.
        return (facts.BaseModel == 3 || facts.BaseModel == 11) && HasFeature(facts, FeatSSE3) ? TargetAMD64X2
                                                                                              : TargetAMD64;
    }
    if (facts.VendorIndex == VendorIntel && facts.Family == 6) {
        if (facts.Model == 13) return TargetDothan;
        if (facts.Model == 14) return TargetYonah;
    }
    if (facts.VendorIndex == VendorIntel && facts.Family == 15) {
        // Models other than 0 to 2 and 6 keep the general target chosen from their features.
        if (facts.Model <= 2) return TargetNorthwood;
        if (facts.Model == 6) return TargetPresler;
    }
    return target;
}

}  // namespace ostravine
