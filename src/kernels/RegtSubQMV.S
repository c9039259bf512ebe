/* The RegtSubQMV candidates: the plain reference and the hand-written IA32 ones. */
#include "kernels/KernelAbi.h"

    .intel_syntax noprefix

/* The plain statements Z.Re := X.Re - Y.Re; Z.Im := X.Im - Y.Im as compiled
   for the x87, with the FWAIT after each store. */
KERNEL_ENTRY(RegtSubQMVPas1_Extended)
    fld     TBYTE PTR [ARG_X]
    fld     TBYTE PTR [ARG_Y]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z]
    fwait
    fld     TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]
    fld     TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z + COMPLEX_EXTENDED_IM]
    fwait
    ret
KERNEL_END(RegtSubQMVPas1_Extended)

KERNEL_ENTRY(RegtSubQMVPas1_Double)
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fstp    QWORD PTR [ARG_Z]
    fwait
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    fwait
    ret
KERNEL_END(RegtSubQMVPas1_Double)

KERNEL_ENTRY(RegtSubQMVPas1_Single)
    fld     DWORD PTR [ARG_X]
    fsub    DWORD PTR [ARG_Y]
    fstp    DWORD PTR [ARG_Z]
    fwait
    fld     DWORD PTR [ARG_X + COMPLEX_SINGLE_IM]
    fsub    DWORD PTR [ARG_Y + COMPLEX_SINGLE_IM]
    fstp    DWORD PTR [ARG_Z + COMPLEX_SINGLE_IM]
    fwait
    ret
KERNEL_END(RegtSubQMVPas1_Single)

/* There is no x87 subtraction from an m80 operand, so both are loaded. */
KERNEL_ENTRY(RegtSubQMVIA32_1_Extended)
    fld     TBYTE PTR [ARG_X]
    fld     TBYTE PTR [ARG_Y]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z]
    fld     TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]
    fld     TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z + COMPLEX_EXTENDED_IM]
    ret
KERNEL_END(RegtSubQMVIA32_1_Extended)

KERNEL_ENTRY(RegtSubQMVIA32_1_Double)
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fstp    QWORD PTR [ARG_Z]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(RegtSubQMVIA32_1_Double)

KERNEL_ENTRY(RegtSubQMVIA32_1_Single)
    fld     DWORD PTR [ARG_X]
    fsub    DWORD PTR [ARG_Y]
    fstp    DWORD PTR [ARG_Z]
    fld     DWORD PTR [ARG_X + COMPLEX_SINGLE_IM]
    fsub    DWORD PTR [ARG_Y + COMPLEX_SINGLE_IM]
    fstp    DWORD PTR [ARG_Z + COMPLEX_SINGLE_IM]
    ret
KERNEL_END(RegtSubQMVIA32_1_Single)

/* All four loads first, then register-register subtractions. The X operands
   are discarded with FFREE instead of popped: every register ends empty and
   the stack top stands two places lower, which nothing depends on. */
KERNEL_ENTRY(RegtSubQMVIA32_2_Double)
    fld     QWORD PTR [ARG_X]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fld     QWORD PTR [ARG_Y]
    fld     QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fsubr   st, st(2)
    ffree   st(2)
    fxch    st(1)
    fsubr   st, st(3)
    ffree   st(3)
    fstp    QWORD PTR [ARG_Z]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(RegtSubQMVIA32_2_Double)
