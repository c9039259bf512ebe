/* The RectSub_WAZ candidates: one FWAIT before return. */
#include "kernels/KernelAbi.h"

    .intel_syntax noprefix

KERNEL_ENTRY(RectSub_WAZ_IA32_Extended)
    fld     TBYTE PTR [ARG_X]
    fld     TBYTE PTR [ARG_Y]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z]
    fld     TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]
    fld     TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z + COMPLEX_EXTENDED_IM]
    fwait
    ret
KERNEL_END(RectSub_WAZ_IA32_Extended)

/* Both differences are computed before either is stored, Im first. */
KERNEL_ENTRY(RectSub_WAZ_IA32_Double)
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z]
    fwait
    ret
KERNEL_END(RectSub_WAZ_IA32_Double)

KERNEL_ENTRY(RectSub_WAZ_IA32_Single)
    fld     DWORD PTR [ARG_X]
    fsub    DWORD PTR [ARG_Y]
    fld     DWORD PTR [ARG_X + COMPLEX_SINGLE_IM]
    fsub    DWORD PTR [ARG_Y + COMPLEX_SINGLE_IM]
    fstp    DWORD PTR [ARG_Z + COMPLEX_SINGLE_IM]
    fstp    DWORD PTR [ARG_Z]
    fwait
    ret
KERNEL_END(RectSub_WAZ_IA32_Single)
