/* The empty candidate: what the timed loop costs around a candidate that does nothing. */
#include "kernels/KernelAbi.h"

    .intel_syntax noprefix

KERNEL_ENTRY(LoopCostEmpty_Extended)
    ret
KERNEL_END(LoopCostEmpty_Extended)

KERNEL_ENTRY(LoopCostEmpty_Double)
    ret
KERNEL_END(LoopCostEmpty_Double)

KERNEL_ENTRY(LoopCostEmpty_Single)
    ret
KERNEL_END(LoopCostEmpty_Single)
