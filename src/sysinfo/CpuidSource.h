// The one way the probe and the description ask the processor: a CPUID query.
#pragma once

#include <cstdint>

#include "platform/Cpu.h"

namespace ostravine {

// One CPUID query. The probe and the processor description read the
// processor only through this, so recorded processors can stand in.
class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    virtual CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) = 0;
};

// The processor this code runs on.
CpuidSource& SystemCpuidSource();

}  // namespace ostravine
