// The targets a processor is classified into, and their names.
#pragma once

#include <array>
#include <cstdint>

#include "sysinfo/ProcessorFacts.h"

namespace ostravine {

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

TProcessorTarget ClassifyProcessorTarget(const TProcessorFacts& facts);

}  // namespace ostravine
