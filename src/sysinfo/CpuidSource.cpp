// The CPUID source of the processor at hand.
#include "sysinfo/CpuidSource.h"

namespace ostravine {

namespace {

class SystemCpuid final : public CpuidSource {
public:
    CpuidResult Query(std::uint32_t leaf, std::uint32_t subLeaf) override { return RunCpuidInstruction(leaf, subLeaf); }
};

}  // namespace

CpuidSource& SystemCpuidSource() {
    static SystemCpuid source;
    return source;
}

}  // namespace ostravine
