/* Test-only candidates: wrong, state-changing and faulting ones, and an
   empty one for measuring the harness. None of them ships. */
#include "kernels/KernelAbi.h"

    .intel_syntax noprefix

#if defined(__x86_64__)
#define SP rsp
#else
#define SP esp
#endif

/* Loads for the three element sizes; Extended has no memory-operand FSUB. */
#define LOAD_SUB_EXT(xoff, yoff) \
    fld TBYTE PTR [ARG_X + xoff]; fld TBYTE PTR [ARG_Y + yoff]; fsubp st(1), st
#define LOAD_SUB_DBL(xoff, yoff) fld QWORD PTR [ARG_X + xoff]; fsub QWORD PTR [ARG_Y + yoff]
#define LOAD_SUB_SGL(xoff, yoff) fld DWORD PTR [ARG_X + xoff]; fsub DWORD PTR [ARG_Y + yoff]
#define STORE_EXT(off) fstp TBYTE PTR [ARG_Z + off]
#define STORE_DBL(off) fstp QWORD PTR [ARG_Z + off]
#define STORE_SGL(off) fstp DWORD PTR [ARG_Z + off]

#define CORRECT_BODY(P, IM) LOAD_SUB_##P(0, 0); STORE_##P(0); LOAD_SUB_##P(IM, IM); STORE_##P(IM)

/* A bare return: the cost of the calling loop alone. */
#define EMPTY(name) KERNEL_ENTRY(name); ret; KERNEL_END(name)
EMPTY(TestEmpty_Extended)
EMPTY(TestEmpty_Double)
EMPTY(TestEmpty_Single)

/* Writes the imaginary difference into Re and the real one into Im. */
#define SWAPPED(name, P, IM) KERNEL_ENTRY(name); \
    LOAD_SUB_##P(IM, IM); STORE_##P(0); LOAD_SUB_##P(0, 0); STORE_##P(IM); ret; KERNEL_END(name)
SWAPPED(TestSwapped_Extended, EXT, COMPLEX_EXTENDED_IM)
SWAPPED(TestSwapped_Double, DBL, COMPLEX_DOUBLE_IM)
SWAPPED(TestSwapped_Single, SGL, COMPLEX_SINGLE_IM)

/* Computes Y - X. */
#define REVERSED_EXT(name) KERNEL_ENTRY(name); \
    fld TBYTE PTR [ARG_Y]; fld TBYTE PTR [ARG_X]; fsubp st(1), st; STORE_EXT(0); \
    fld TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]; fld TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]; \
    fsubp st(1), st; STORE_EXT(COMPLEX_EXTENDED_IM); ret; KERNEL_END(name)
#define REVERSED(name, SIZE, P, IM) KERNEL_ENTRY(name); \
    fld SIZE PTR [ARG_Y]; fsub SIZE PTR [ARG_X]; STORE_##P(0); \
    fld SIZE PTR [ARG_Y + IM]; fsub SIZE PTR [ARG_X + IM]; STORE_##P(IM); ret; KERNEL_END(name)
REVERSED_EXT(TestReversed_Extended)
REVERSED(TestReversed_Double, QWORD, DBL, COMPLEX_DOUBLE_IM)
REVERSED(TestReversed_Single, DWORD, SGL, COMPLEX_SINGLE_IM)

/* Loads the start-up control word and keeps it. */
#define FIXED_CW(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; .cfi_adjust_cfa_offset 8; mov WORD PTR [SP], 0x1332; fldcw WORD PTR [SP]; \
    add SP, 8; .cfi_adjust_cfa_offset -8; CORRECT_BODY(P, IM); ret; KERNEL_END(name)

/* Sets bits of MXCSR and leaves them set. */
#define OR_MXCSR(bits) \
    sub SP, 8; .cfi_adjust_cfa_offset 8; stmxcsr DWORD PTR [SP]; or DWORD PTR [SP], bits; \
    ldmxcsr DWORD PTR [SP]; add SP, 8; .cfi_adjust_cfa_offset -8
#define MXCSR_SETTER(name, P, IM, bits) KERNEL_ENTRY(name); \
    OR_MXCSR(bits); CORRECT_BODY(P, IM); ret; KERNEL_END(name)

FIXED_CW(TestFixedControlWord_Extended, EXT, COMPLEX_EXTENDED_IM)
FIXED_CW(TestFixedControlWord_Double, DBL, COMPLEX_DOUBLE_IM)
FIXED_CW(TestFixedControlWord_Single, SGL, COMPLEX_SINGLE_IM)
MXCSR_SETTER(TestMxcsrFlag_Extended, EXT, COMPLEX_EXTENDED_IM, 0x0001)
MXCSR_SETTER(TestMxcsrFlag_Double, DBL, COMPLEX_DOUBLE_IM, 0x0001)
MXCSR_SETTER(TestMxcsrFlag_Single, SGL, COMPLEX_SINGLE_IM, 0x0001)
MXCSR_SETTER(TestFlushToZero_Extended, EXT, COMPLEX_EXTENDED_IM, 0x8000)
MXCSR_SETTER(TestFlushToZero_Double, DBL, COMPLEX_DOUBLE_IM, 0x8000)
MXCSR_SETTER(TestFlushToZero_Single, SGL, COMPLEX_SINGLE_IM, 0x8000)

/* Rounds through SSE under MXCSR instead of the x87 control word. */
KERNEL_ENTRY(TestSseRounding_Double)
    movsd   xmm0, QWORD PTR [ARG_X]
    subsd   xmm0, QWORD PTR [ARG_Y]
    movsd   QWORD PTR [ARG_Z], xmm0
    movsd   xmm0, QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    subsd   xmm0, QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    movsd   QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM], xmm0
    ret
KERNEL_END(TestSseRounding_Double)

KERNEL_ENTRY(TestSseRounding_Single)
    movss   xmm0, DWORD PTR [ARG_X]
    subss   xmm0, DWORD PTR [ARG_Y]
    movss   DWORD PTR [ARG_Z], xmm0
    movss   xmm0, DWORD PTR [ARG_X + COMPLEX_SINGLE_IM]
    subss   xmm0, DWORD PTR [ARG_Y + COMPLEX_SINGLE_IM]
    movss   DWORD PTR [ARG_Z + COMPLEX_SINGLE_IM], xmm0
    ret
KERNEL_END(TestSseRounding_Single)

/* Divides 1 by 0 on the x87: a zero-divide fault under the start-up word,
   raised inside the kernel at the FWAIT. */
#define ZERO_DIVIDE(name) KERNEL_ENTRY(name); \
    fld1; fldz; fdivp st(1), st; fstp st(0); fwait; ret; KERNEL_END(name)
ZERO_DIVIDE(TestZeroDivide_Extended)
ZERO_DIVIDE(TestZeroDivide_Double)
ZERO_DIVIDE(TestZeroDivide_Single)

/* Leaves an unmasked zero divide pending without FWAIT: the fault arrives
   at the caller's next x87 instruction. */
KERNEL_ENTRY(TestPendingZeroDivide_Double)
    fld1
    fldz
    fdivp   st(1), st
    ret
KERNEL_END(TestPendingZeroDivide_Double)

/* Writes through a null pointer. */
#define NULL_WRITE(name) KERNEL_ENTRY(name); \
    xor ARG_Z, ARG_Z; mov DWORD PTR [ARG_Z], 0; ret; KERNEL_END(name)
NULL_WRITE(TestNullWrite_Extended)
NULL_WRITE(TestNullWrite_Double)
NULL_WRITE(TestNullWrite_Single)

/* Executes an undefined instruction. */
KERNEL_ENTRY(TestIllegalInstruction_Double)
    ud2
    ret
KERNEL_END(TestIllegalInstruction_Double)

    .section .note.GNU-stack, "", @progbits
