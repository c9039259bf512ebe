/* The empty candidate, what the timed loop costs around a candidate that does nothing, and the floors. */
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

/* The floor of each precision: a body's loads and stores without its
   arithmetic. Z takes X, so a chain through it is one of loads and stores
   too. Extended has no subtraction from memory, so its candidates load Y
   with an FLD m80 of its own, and so does its floor, dropping it again;
   the other candidates fold the load of Y into their subtraction, which
   their stores outlast, so their floor is the stores and X's loads. */
KERNEL_ENTRY(LoadStoreFloor_Extended)
    fld     TBYTE PTR [ARG_Y]
    fld     TBYTE PTR [ARG_X]
    fstp    TBYTE PTR [ARG_Z]
    fstp    st(0)
    fld     TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]
    fld     TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]
    fstp    TBYTE PTR [ARG_Z + COMPLEX_EXTENDED_IM]
    fstp    st(0)
    ret
KERNEL_END(LoadStoreFloor_Extended)

KERNEL_ENTRY(LoadStoreFloor_Double)
    fld     QWORD PTR [ARG_X]
    fstp    QWORD PTR [ARG_Z]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(LoadStoreFloor_Double)

KERNEL_ENTRY(LoadStoreFloor_Single)
    fld     DWORD PTR [ARG_X]
    fstp    DWORD PTR [ARG_Z]
    fld     DWORD PTR [ARG_X + COMPLEX_SINGLE_IM]
    fstp    DWORD PTR [ARG_Z + COMPLEX_SINGLE_IM]
    ret
KERNEL_END(LoadStoreFloor_Single)
