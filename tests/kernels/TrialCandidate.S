/* A candidate written as the README's "Adding a candidate" asks, and nothing
   more: no section of its own, no ABI detail. */
#include "kernels/KernelAbi.h"

    .intel_syntax noprefix

KERNEL_ENTRY(TrialSub_Double)
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fstp    QWORD PTR [ARG_Z]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(TrialSub_Double)
