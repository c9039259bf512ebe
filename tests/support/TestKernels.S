/* Test-only candidates: wrong, state-changing and faulting ones, and an
   empty one for measuring the harness. None of them ships. */
#include <ostravine/Candidate.h>

    .intel_syntax noprefix

#if defined(__x86_64__)
#define SP rsp
#else
#define SP esp
#endif
#define X16 ARG_X_16 /* X is read by then: its register is free */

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
    sub SP, 8; KERNEL_STACK_ADJUST(8); mov WORD PTR [SP], 0x1332; fldcw WORD PTR [SP]; \
    add SP, 8; KERNEL_STACK_ADJUST(-8); CORRECT_BODY(P, IM); ret; KERNEL_END(name)

/* Sets bits of MXCSR and leaves them set. */
#define OR_MXCSR(bits) \
    sub SP, 8; KERNEL_STACK_ADJUST(8); stmxcsr DWORD PTR [SP]; or DWORD PTR [SP], bits; \
    ldmxcsr DWORD PTR [SP]; add SP, 8; KERNEL_STACK_ADJUST(-8)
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

/* Loads every exception mask into the control word and keeps it. */
#define MASKS_EXCEPTIONS(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); fnstcw WORD PTR [SP]; or WORD PTR [SP], 0x003F; fldcw WORD PTR [SP]; \
    add SP, 8; KERNEL_STACK_ADJUST(-8); CORRECT_BODY(P, IM); ret; KERNEL_END(name)
MASKS_EXCEPTIONS(TestMasksExceptions_Extended, EXT, COMPLEX_EXTENDED_IM)
MASKS_EXCEPTIONS(TestMasksExceptions_Double, DBL, COMPLEX_DOUBLE_IM)
MASKS_EXCEPTIONS(TestMasksExceptions_Single, SGL, COMPLEX_SINGLE_IM)

/* Works under single precision and rounding down, then puts back only the
   rounding field of the word it found. */
#define PARTIAL_RESTORE(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); fnstcw WORD PTR [SP]; fnstcw WORD PTR [SP + 2]; \
    and WORD PTR [SP], 0xF0FF; or WORD PTR [SP], 0x0400; fldcw WORD PTR [SP]; CORRECT_BODY(P, IM); \
    mov X16, WORD PTR [SP + 2]; and X16, 0x0C00; and WORD PTR [SP], 0xF3FF; or WORD PTR [SP], X16; \
    fldcw WORD PTR [SP]; add SP, 8; KERNEL_STACK_ADJUST(-8); ret; KERNEL_END(name)
PARTIAL_RESTORE(TestPartialRestore_Extended, EXT, COMPLEX_EXTENDED_IM)
PARTIAL_RESTORE(TestPartialRestore_Double, DBL, COMPLEX_DOUBLE_IM)
PARTIAL_RESTORE(TestPartialRestore_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but leaves a register full whenever X.Re is 1. */
#define FULL_WHEN_ONE(name, P, SIZE, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); fld SIZE PTR [ARG_X]; fld1; fucomip st, st(1); fstp st(0); jne 1f; fld1; 1: ret; \
    KERNEL_END(name)
FULL_WHEN_ONE(TestFullWhenOne_Extended, EXT, TBYTE, COMPLEX_EXTENDED_IM)
FULL_WHEN_ONE(TestFullWhenOne_Double, DBL, QWORD, COMPLEX_DOUBLE_IM)
FULL_WHEN_ONE(TestFullWhenOne_Single, SGL, DWORD, COMPLEX_SINGLE_IM)

/* Correct, but moves the stack top past a register it leaves full. */
#define TOP_MOVED_FULL(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); fld1; fincstp; ret; KERNEL_END(name)
TOP_MOVED_FULL(TestTopMovedFull_Extended, EXT, COMPLEX_EXTENDED_IM)
TOP_MOVED_FULL(TestTopMovedFull_Double, DBL, COMPLEX_DOUBLE_IM)
TOP_MOVED_FULL(TestTopMovedFull_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct: moves the stack top but leaves every register empty, which the
   contract allows. */
#define TOP_MOVED_EMPTY(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); fdecstp; ret; KERNEL_END(name)
TOP_MOVED_EMPTY(TestTopMovedEmpty_Extended, EXT, COMPLEX_EXTENDED_IM)
TOP_MOVED_EMPTY(TestTopMovedEmpty_Double, DBL, COMPLEX_DOUBLE_IM)
TOP_MOVED_EMPTY(TestTopMovedEmpty_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but leaves an unmasked zero divide pending (written into the
   status word, so nothing in the kernel delivers it) whenever the rounding
   control is not round to nearest. Under round to nearest the environment
   would go back unchanged: the slow FNSTENV and FLDENV are left out there. */
#define PENDING_UNLESS_NEAREST(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); sub SP, 32; KERNEL_STACK_ADJUST(32); fnstcw WORD PTR [SP]; \
    test WORD PTR [SP], 0x0C00; jz 1f; fnstenv [SP]; or WORD PTR [SP + 4], 0x0084; fldenv [SP]; \
    1: add SP, 32; KERNEL_STACK_ADJUST(-32); ret; KERNEL_END(name)
PENDING_UNLESS_NEAREST(TestPendingUnlessNearest_Extended, EXT, COMPLEX_EXTENDED_IM)
PENDING_UNLESS_NEAREST(TestPendingUnlessNearest_Double, DBL, COMPLEX_DOUBLE_IM)
PENDING_UNLESS_NEAREST(TestPendingUnlessNearest_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, then writes 8 bytes of zeros right after Z. */
#define WRITE_PAST_Z(name, P, IM, SIZE) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); mov DWORD PTR [ARG_Z + SIZE], 0; mov DWORD PTR [ARG_Z + SIZE + 4], 0; ret; \
    KERNEL_END(name)
WRITE_PAST_Z(TestWritePastZ_Extended, EXT, COMPLEX_EXTENDED_IM, 2 * COMPLEX_EXTENDED_IM)
WRITE_PAST_Z(TestWritePastZ_Double, DBL, COMPLEX_DOUBLE_IM, 2 * COMPLEX_DOUBLE_IM)
WRITE_PAST_Z(TestWritePastZ_Single, SGL, COMPLEX_SINGLE_IM, 2 * COMPLEX_SINGLE_IM)

/* Correct, then writes the byte right before Z. */
#define WRITE_BEFORE_Z(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); mov BYTE PTR [ARG_Z - 1], 0; ret; KERNEL_END(name)
WRITE_BEFORE_Z(TestWriteBeforeZ_Extended, EXT, COMPLEX_EXTENDED_IM)
WRITE_BEFORE_Z(TestWriteBeforeZ_Double, DBL, COMPLEX_DOUBLE_IM)
WRITE_BEFORE_Z(TestWriteBeforeZ_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but also reads the 8 bytes right after X. */
#define READ_PAST_X(name, P, IM, SIZE) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); fild QWORD PTR [ARG_X + SIZE]; fstp st(0); ret; KERNEL_END(name)
READ_PAST_X(TestReadPastX_Extended, EXT, COMPLEX_EXTENDED_IM, 2 * COMPLEX_EXTENDED_IM)
READ_PAST_X(TestReadPastX_Double, DBL, COMPLEX_DOUBLE_IM, 2 * COMPLEX_DOUBLE_IM)
READ_PAST_X(TestReadPastX_Single, SGL, COMPLEX_SINGLE_IM, 2 * COMPLEX_SINGLE_IM)

/* Stores the real difference into X.Re as well: inputs are read-only. */
#define WRITE_X(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); mov BYTE PTR [ARG_X], 0; ret; KERNEL_END(name)
WRITE_X(TestWritesX_Extended, EXT, COMPLEX_EXTENDED_IM)
WRITE_X(TestWritesX_Double, DBL, COMPLEX_DOUBLE_IM)
WRITE_X(TestWritesX_Single, SGL, COMPLEX_SINGLE_IM)

/* Writes the padding after Z.Re's ten bytes (Extended records only). */
KERNEL_ENTRY(TestWritesPadding_Extended)
    CORRECT_BODY(EXT, COMPLEX_EXTENDED_IM)
    mov     BYTE PTR [ARG_Z + 10], 0
    ret
KERNEL_END(TestWritesPadding_Extended)

/* Stores Z.Re only. */
#define RE_ONLY(name, P) KERNEL_ENTRY(name); LOAD_SUB_##P(0, 0); STORE_##P(0); ret; KERNEL_END(name)
RE_ONLY(TestReOnly_Extended, EXT)
RE_ONLY(TestReOnly_Double, DBL)
RE_ONLY(TestReOnly_Single, SGL)

/* Computes |X| - |Y|. */
#define ABS_DIFF(name, SIZE, P, IM) KERNEL_ENTRY(name); \
    fld SIZE PTR [ARG_X]; fabs; fld SIZE PTR [ARG_Y]; fabs; fsubp st(1), st; STORE_##P(0); \
    fld SIZE PTR [ARG_X + IM]; fabs; fld SIZE PTR [ARG_Y + IM]; fabs; fsubp st(1), st; STORE_##P(IM); ret; \
    KERNEL_END(name)
ABS_DIFF(TestAbsDifference_Extended, TBYTE, EXT, COMPLEX_EXTENDED_IM)
ABS_DIFF(TestAbsDifference_Double, QWORD, DBL, COMPLEX_DOUBLE_IM)
ABS_DIFF(TestAbsDifference_Single, DWORD, SGL, COMPLEX_SINGLE_IM)

/* Rounds to nearest whatever the rounding control says, and puts the word
   back: a word check cannot see it. */
#define NEAREST_ALWAYS(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); fnstcw WORD PTR [SP]; fnstcw WORD PTR [SP + 2]; \
    and WORD PTR [SP + 2], 0xF3FF; fldcw WORD PTR [SP + 2]; CORRECT_BODY(P, IM); fldcw WORD PTR [SP]; \
    add SP, 8; KERNEL_STACK_ADJUST(-8); ret; KERNEL_END(name)
NEAREST_ALWAYS(TestNearestAlways_Extended, EXT, COMPLEX_EXTENDED_IM)
NEAREST_ALWAYS(TestNearestAlways_Double, DBL, COMPLEX_DOUBLE_IM)
NEAREST_ALWAYS(TestNearestAlways_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, then leaves garbage in every register the contract lets a
   kernel change: a caller must keep nothing there across the call. */
#define XMM_GARBAGE(n) pcmpeqd xmm##n, xmm##n
#if defined(KERNEL_ABI_WIN64)
#define SCRATCH_GARBAGE mov rax, -1; mov rcx, -1; mov rdx, -1; mov r8, -1; mov r9, -1; mov r10, -1; mov r11, -1; \
    XMM_GARBAGE(0); XMM_GARBAGE(1); XMM_GARBAGE(2); XMM_GARBAGE(3); XMM_GARBAGE(4); XMM_GARBAGE(5)
#elif defined(KERNEL_ABI_SYSV64)
#define SCRATCH_GARBAGE mov rax, -1; mov rcx, -1; mov rdx, -1; mov rsi, -1; mov rdi, -1; \
    mov r8, -1; mov r9, -1; mov r10, -1; mov r11, -1; \
    XMM_GARBAGE(0); XMM_GARBAGE(1); XMM_GARBAGE(2); XMM_GARBAGE(3); XMM_GARBAGE(4); XMM_GARBAGE(5); \
    XMM_GARBAGE(6); XMM_GARBAGE(7); XMM_GARBAGE(8); XMM_GARBAGE(9); XMM_GARBAGE(10); XMM_GARBAGE(11); \
    XMM_GARBAGE(12); XMM_GARBAGE(13); XMM_GARBAGE(14); XMM_GARBAGE(15)
#else
#define SCRATCH_GARBAGE mov eax, -1; mov ecx, -1; mov edx, -1; \
    XMM_GARBAGE(0); XMM_GARBAGE(1); XMM_GARBAGE(2); XMM_GARBAGE(3); XMM_GARBAGE(4); XMM_GARBAGE(5); \
    XMM_GARBAGE(6); XMM_GARBAGE(7)
#endif
#define CLOBBERS_SCRATCH(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); SCRATCH_GARBAGE; ret; KERNEL_END(name)
CLOBBERS_SCRATCH(TestClobbersScratch_Extended, EXT, COMPLEX_EXTENDED_IM)
CLOBBERS_SCRATCH(TestClobbersScratch_Double, DBL, COMPLEX_DOUBLE_IM)
CLOBBERS_SCRATCH(TestClobbersScratch_Single, SGL, COMPLEX_SINGLE_IM)

/* Bare returns 4 bytes past a 16-byte boundary: an address digit of 4
   wherever the linker puts them, where the shipped candidates may all land
   on a digit of 0. */
#define EMPTY_AT_DIGIT_4(name) .text; .p2align 4; .skip 4, 0x90; EMPTY(name)
EMPTY_AT_DIGIT_4(TestDigitFour_Extended)
EMPTY_AT_DIGIT_4(TestDigitFour_Double)
EMPTY_AT_DIGIT_4(TestDigitFour_Single)

/* ---- Candidates that break the calling convention, and unusual correct ones ---- */

/* Correct, then garbage in one register the ABI says the callee keeps. */
#define CLOBBERS(name, P, IM, reg) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); mov reg, -1; ret; KERNEL_END(name)
#if defined(__x86_64__)
#define PRESERVED_0 rbx
#define PRESERVED_1 rbp
#define PRESERVED_2 r12
#define PRESERVED_3 r13
#define PRESERVED_4 r14
#define PRESERVED_5 r15
#else
#define PRESERVED_0 ebx
#define PRESERVED_1 esi
#define PRESERVED_2 edi
#define PRESERVED_3 ebp
#define PRESERVED_4 ebx
#define PRESERVED_5 ebp
#endif
CLOBBERS(TestClobbersPreserved0_Extended, EXT, COMPLEX_EXTENDED_IM, PRESERVED_0)
CLOBBERS(TestClobbersPreserved0_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_0)
CLOBBERS(TestClobbersPreserved0_Single, SGL, COMPLEX_SINGLE_IM, PRESERVED_0)
CLOBBERS(TestClobbersPreserved1_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_1)
CLOBBERS(TestClobbersPreserved2_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_2)
CLOBBERS(TestClobbersPreserved3_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_3)
CLOBBERS(TestClobbersPreserved4_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_4)
CLOBBERS(TestClobbersPreserved5_Double, DBL, COMPLEX_DOUBLE_IM, PRESERVED_5)
#if defined(KERNEL_ABI_WIN64)
/* Win64 keeps RDI, RSI and XMM6-XMM15 for the caller too, and gives the
   callee the 32 bytes above its return address. */
CLOBBERS(TestClobbersRdi_Double, DBL, COMPLEX_DOUBLE_IM, rdi)
CLOBBERS(TestClobbersRsi_Double, DBL, COMPLEX_DOUBLE_IM, rsi)
KERNEL_ENTRY(TestClobbersXmm15_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    pcmpeqd xmm15, xmm15
    ret
KERNEL_END(TestClobbersXmm15_Double)
KERNEL_ENTRY(TestUsesHomeArea_Double)
    mov     [rsp + 8], rcx
    mov     [rsp + 16], rdx
    mov     [rsp + 24], r8
    mov     [rsp + 32], r9
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestUsesHomeArea_Double)
#endif

/* Correct, but returns with the direction flag set. */
#define LEAVES_DF(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); std; ret; KERNEL_END(name)
LEAVES_DF(TestDirectionFlag_Extended, EXT, COMPLEX_EXTENDED_IM)
LEAVES_DF(TestDirectionFlag_Double, DBL, COMPLEX_DOUBLE_IM)
LEAVES_DF(TestDirectionFlag_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but pops 8 bytes of arguments that were never pushed. */
#define POPS_ARGUMENTS(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); ret 8; KERNEL_END(name)
POPS_ARGUMENTS(TestPopsArguments_Extended, EXT, COMPLEX_EXTENDED_IM)
POPS_ARGUMENTS(TestPopsArguments_Double, DBL, COMPLEX_DOUBLE_IM)
POPS_ARGUMENTS(TestPopsArguments_Single, SGL, COMPLEX_SINGLE_IM)

/* Pushes a register with no CFI note, then writes through a null pointer:
   nothing can unwind from there. */
#define PUSH_THEN_FAULT(name) KERNEL_ENTRY(name); \
    push ARG_X; xor ARG_Z, ARG_Z; mov DWORD PTR [ARG_Z], 0; pop ARG_X; ret; KERNEL_END(name)
PUSH_THEN_FAULT(TestPushThenFault_Extended)
PUSH_THEN_FAULT(TestPushThenFault_Double)
PUSH_THEN_FAULT(TestPushThenFault_Single)

/* Keeps a temporary in its caller's frame, above its return address (and
   on Win64 above the 32-byte home area, which is the callee's own). */
#if defined(KERNEL_ABI_WIN64)
#define CALLEE_HOME 32
#else
#define CALLEE_HOME 0
#endif
#define CALLER_FRAME(name, P, IM) KERNEL_ENTRY(name); \
    mov [SP + 2 * COMPLEX_SINGLE_IM + CALLEE_HOME], ARG_X; CORRECT_BODY(P, IM); ret; KERNEL_END(name)
CALLER_FRAME(TestCallerFrame_Extended, EXT, COMPLEX_EXTENDED_IM)
CALLER_FRAME(TestCallerFrame_Double, DBL, COMPLEX_DOUBLE_IM)
CALLER_FRAME(TestCallerFrame_Single, SGL, COMPLEX_SINGLE_IM)

/* Jumps to itself. */
KERNEL_ENTRY(TestNeverReturns_Double)
1:  jmp     1b
    ret
KERNEL_END(TestNeverReturns_Double)

/* Loops forever only when X.Re is negative (never in the fixed cases). */
KERNEL_ENTRY(TestLoopsWhenNegative_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    test    BYTE PTR [ARG_X + 7], 0x80
    jz      2f
1:  jmp     1b
2:  ret
KERNEL_END(TestLoopsWhenNegative_Double)

/* An aligned SSE load from X, which is at an odd address: general protection. */
KERNEL_ENTRY(TestUnalignedSse_Double)
    movaps  xmm0, XMMWORD PTR [ARG_X + 1]
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestUnalignedSse_Double)

/* Unmasks the SSE zero divide and divides by zero: an SSE floating-point fault. */
KERNEL_ENTRY(TestSseZeroDivide_Double)
    sub     SP, 8
    KERNEL_STACK_ADJUST(8)
    stmxcsr DWORD PTR [SP]
    and     DWORD PTR [SP], 0xFFFFFDFF
    ldmxcsr DWORD PTR [SP]
    add     SP, 8
    KERNEL_STACK_ADJUST(-8)
    movsd   xmm0, QWORD PTR [ARG_X]
    xorpd   xmm1, xmm1
    divsd   xmm0, xmm1
    ret
KERNEL_END(TestSseZeroDivide_Double)

/* Throws its stack pointer away and pushes: only an alternate stack lets a
   handler run. */
KERNEL_ENTRY(TestWildStackPointer_Double)
    xor     SP, SP
    push    ARG_X
    ret
KERNEL_END(TestWildStackPointer_Double)

/* Leaves two registers full. */
KERNEL_ENTRY(TestTwoFull_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    fld1
    fldz
    ret
KERNEL_END(TestTwoFull_Double)

/* Correct: frees the register of a value it loaded instead of popping it. */
#define FREES(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); fld1; ffree st(0); fincstp; ret; KERNEL_END(name)
FREES(TestFreesRegisters_Extended, EXT, COMPLEX_EXTENDED_IM)
FREES(TestFreesRegisters_Double, DBL, COMPLEX_DOUBLE_IM)
FREES(TestFreesRegisters_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, and about 60 times slower than the shipped candidates. */
#define SLOW(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); mov eax, 400; 1: dec eax; jnz 1b; ret; \
    KERNEL_END(name)
SLOW(TestSlow_Extended, EXT, COMPLEX_EXTENDED_IM)
SLOW(TestSlow_Double, DBL, COMPLEX_DOUBLE_IM)
SLOW(TestSlow_Single, SGL, COMPLEX_SINGLE_IM)

/* ---- Wrong candidates that only some inputs, records or states show ---- */

/* Masks every exception, computes, clears the flags it raised and puts the
   word back: it never faults where the reference does. Where the word masks
   every exception already, loading it twice would change nothing, and FLDCW
   is slow enough to make the sweeps of this kernel ten times as long: [SP + 2]
   holds the word's complement then, with no mask bit, and both loads are
   skipped. */
#define MASKS_AND_CLEARS(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); fnstcw WORD PTR [SP]; fnstcw WORD PTR [SP + 2]; \
    not WORD PTR [SP + 2]; test WORD PTR [SP + 2], 0x003F; jz 1f; \
    fnstcw WORD PTR [SP + 2]; or WORD PTR [SP + 2], 0x003F; fldcw WORD PTR [SP + 2]; \
    1: CORRECT_BODY(P, IM); fnclex; test WORD PTR [SP + 2], 0x003F; jz 2f; fldcw WORD PTR [SP]; \
    2: add SP, 8; KERNEL_STACK_ADJUST(-8); ret; KERNEL_END(name)
MASKS_AND_CLEARS(TestMasksAndClears_Extended, EXT, COMPLEX_EXTENDED_IM)
MASKS_AND_CLEARS(TestMasksAndClears_Double, DBL, COMPLEX_DOUBLE_IM)
MASKS_AND_CLEARS(TestMasksAndClears_Single, SGL, COMPLEX_SINGLE_IM)

/* Stores +0 twice when X and Y are one record, as if X - X were always +0. */
#define ZERO_WHEN_SAME(name, P, IM) KERNEL_ENTRY(name); \
    cmp ARG_X, ARG_Y; jne 1f; fldz; STORE_##P(0); fldz; STORE_##P(IM); ret; 1: CORRECT_BODY(P, IM); ret; \
    KERNEL_END(name)
ZERO_WHEN_SAME(TestZeroWhenSame_Extended, EXT, COMPLEX_EXTENDED_IM)
ZERO_WHEN_SAME(TestZeroWhenSame_Double, DBL, COMPLEX_DOUBLE_IM)
ZERO_WHEN_SAME(TestZeroWhenSame_Single, SGL, COMPLEX_SINGLE_IM)

/* Copies X into Z, then subtracts Y from Z in place: wrong when Z is Y. */
#define LOAD_EXT_AT(reg, off) fld TBYTE PTR [reg + off]
#define LOAD_DBL_AT(reg, off) fld QWORD PTR [reg + off]
#define LOAD_SGL_AT(reg, off) fld DWORD PTR [reg + off]
#define SUB_EXT_AT(reg, off) fld TBYTE PTR [reg + off]; fsubp st(1), st
#define SUB_DBL_AT(reg, off) fsub QWORD PTR [reg + off]
#define SUB_SGL_AT(reg, off) fsub DWORD PTR [reg + off]
#define COPIES_FIRST(name, P, IM, FROM, OTHER, FIRST, SECOND) KERNEL_ENTRY(name); \
    LOAD_##P##_AT(FROM, 0); STORE_##P(0); LOAD_##P##_AT(FROM, IM); STORE_##P(IM); \
    LOAD_##P##_AT(FIRST, 0); SUB_##P##_AT(SECOND, 0); STORE_##P(0); \
    LOAD_##P##_AT(FIRST, IM); SUB_##P##_AT(SECOND, IM); STORE_##P(IM); ret; KERNEL_END(name)
COPIES_FIRST(TestCopiesXFirst_Extended, EXT, COMPLEX_EXTENDED_IM, ARG_X, ARG_Y, ARG_Z, ARG_Y)
COPIES_FIRST(TestCopiesXFirst_Double, DBL, COMPLEX_DOUBLE_IM, ARG_X, ARG_Y, ARG_Z, ARG_Y)
COPIES_FIRST(TestCopiesXFirst_Single, SGL, COMPLEX_SINGLE_IM, ARG_X, ARG_Y, ARG_Z, ARG_Y)
/* Copies Y into Z, then computes X - Z: wrong when Z is X. */
COPIES_FIRST(TestCopiesYFirst_Extended, EXT, COMPLEX_EXTENDED_IM, ARG_Y, ARG_X, ARG_X, ARG_Z)
COPIES_FIRST(TestCopiesYFirst_Double, DBL, COMPLEX_DOUBLE_IM, ARG_Y, ARG_X, ARG_X, ARG_Z)
COPIES_FIRST(TestCopiesYFirst_Single, SGL, COMPLEX_SINGLE_IM, ARG_Y, ARG_X, ARG_X, ARG_Z)

/* A fast path for X on a 64-byte boundary that swaps Re and Im. */
#define WRONG_WHEN_ALIGNED(name, P, IM) KERNEL_ENTRY(name); \
    test ARG_X, 63; jnz 1f; LOAD_SUB_##P(IM, IM); STORE_##P(0); LOAD_SUB_##P(0, 0); STORE_##P(IM); ret; \
    1: CORRECT_BODY(P, IM); ret; KERNEL_END(name)
WRONG_WHEN_ALIGNED(TestWrongWhenAligned_Extended, EXT, COMPLEX_EXTENDED_IM)
WRONG_WHEN_ALIGNED(TestWrongWhenAligned_Double, DBL, COMPLEX_DOUBLE_IM)
WRONG_WHEN_ALIGNED(TestWrongWhenAligned_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but also reads the 8 bytes right before X. */
#define READ_BEFORE_X(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); fild QWORD PTR [ARG_X - 8]; fstp st(0); ret; KERNEL_END(name)
READ_BEFORE_X(TestReadBeforeX_Extended, EXT, COMPLEX_EXTENDED_IM)
READ_BEFORE_X(TestReadBeforeX_Double, DBL, COMPLEX_DOUBLE_IM)
READ_BEFORE_X(TestReadBeforeX_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, then stores Z.Re again into the record before Z. */
#define STORES_RECORD_BEFORE_Z(name, P, IM) KERNEL_ENTRY(name); \
    CORRECT_BODY(P, IM); LOAD_##P##_AT(ARG_Z, 0); STORE_##P(-2 * IM); ret; KERNEL_END(name)
STORES_RECORD_BEFORE_Z(TestStoresBeforeZ_Extended, EXT, COMPLEX_EXTENDED_IM)
STORES_RECORD_BEFORE_Z(TestStoresBeforeZ_Double, DBL, COMPLEX_DOUBLE_IM)
STORES_RECORD_BEFORE_Z(TestStoresBeforeZ_Single, SGL, COMPLEX_SINGLE_IM)

/* Takes Z.Re = X.Re by copying its bytes when Y.Re is +0, X.Re has a
   nonzero exponent and the precision control is 64 bits: right for every
   value arithmetic makes, wrong for the encodings on which the x87 raises
   an invalid operation. */
KERNEL_ENTRY(TestZeroShortcut_Extended)
    sub     SP, 8
    KERNEL_STACK_ADJUST(8)
    fnstcw  WORD PTR [SP]
    and     WORD PTR [SP], 0x0300
    cmp     WORD PTR [SP], 0x0300
    lea     SP, [SP + 8]
    KERNEL_STACK_ADJUST(-8)
    jne     1f
    cmp     DWORD PTR [ARG_Y], 0
    jne     1f
    cmp     DWORD PTR [ARG_Y + 4], 0
    jne     1f
    cmp     WORD PTR [ARG_Y + 8], 0
    jne     1f
    test    WORD PTR [ARG_X + 8], 0x7FFF
    jz      1f
    fild    QWORD PTR [ARG_X]
    fistp   QWORD PTR [ARG_Z]
    fild    WORD PTR [ARG_X + 8]
    fistp   WORD PTR [ARG_Z + 8]
    LOAD_SUB_EXT(COMPLEX_EXTENDED_IM, COMPLEX_EXTENDED_IM)
    STORE_EXT(COMPLEX_EXTENDED_IM)
    ret
1:  CORRECT_BODY(EXT, COMPLEX_EXTENDED_IM)
    ret
KERNEL_END(TestZeroShortcut_Extended)

/* Clears the MXCSR flags it finds. */
#define CLEARS_MXCSR_FLAGS(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); stmxcsr DWORD PTR [SP]; and DWORD PTR [SP], 0xFFFFFFC0; \
    ldmxcsr DWORD PTR [SP]; add SP, 8; KERNEL_STACK_ADJUST(-8); CORRECT_BODY(P, IM); ret; KERNEL_END(name)
CLEARS_MXCSR_FLAGS(TestClearsMxcsrFlags_Extended, EXT, COMPLEX_EXTENDED_IM)
CLEARS_MXCSR_FLAGS(TestClearsMxcsrFlags_Double, DBL, COMPLEX_DOUBLE_IM)
CLEARS_MXCSR_FLAGS(TestClearsMxcsrFlags_Single, SGL, COMPLEX_SINGLE_IM)

/* Sets MXCSR flush-to-zero, but only when the x87 does not round to nearest. */
#define FTZ_UNLESS_NEAREST(name, P, IM) KERNEL_ENTRY(name); \
    sub SP, 8; KERNEL_STACK_ADJUST(8); fnstcw WORD PTR [SP]; test WORD PTR [SP], 0x0C00; jz 1f; \
    stmxcsr DWORD PTR [SP + 4]; or DWORD PTR [SP + 4], 0x8000; ldmxcsr DWORD PTR [SP + 4]; \
    1: add SP, 8; KERNEL_STACK_ADJUST(-8); CORRECT_BODY(P, IM); ret; KERNEL_END(name)
FTZ_UNLESS_NEAREST(TestFtzUnlessNearest_Extended, EXT, COMPLEX_EXTENDED_IM)
FTZ_UNLESS_NEAREST(TestFtzUnlessNearest_Double, DBL, COMPLEX_DOUBLE_IM)
FTZ_UNLESS_NEAREST(TestFtzUnlessNearest_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct for every input on which the call completes, but with the
   invalid operation masked they keep another NaN than the reference's
   FSUB from memory when an operand is a signalling NaN: both operands
   loaded first (the Extended idiom), and the subtraction the other way
   round. */
KERNEL_ENTRY(TestLoadsBoth_Double)
    fld     QWORD PTR [ARG_X]
    fld     QWORD PTR [ARG_Y]
    fsubp   st(1), st
    fstp    QWORD PTR [ARG_Z]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fld     QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fsubp   st(1), st
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(TestLoadsBoth_Double)

KERNEL_ENTRY(TestReverseOrder_Double)
    fld     QWORD PTR [ARG_Y]
    fsubr   QWORD PTR [ARG_X]
    fstp    QWORD PTR [ARG_Z]
    fld     QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fsubr   QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(TestReverseOrder_Double)

/* ---- Flags, system calls, the caller's frame, pointers and places ---- */

#if defined(__x86_64__)
#define PUSHF pushfq
#define POPF popfq
#define WORD_BYTES 8
#define STACK_WORD QWORD PTR
#else
#define PUSHF pushfd
#define POPF popfd
#define WORD_BYTES 4
#define STACK_WORD DWORD PTR
#endif
#define SET_FLAG(flag) PUSHF; KERNEL_STACK_ADJUST(WORD_BYTES); or DWORD PTR [SP], flag; POPF; \
    KERNEL_STACK_ADJUST(-WORD_BYTES)

/* Correct, then returns with the alignment-check flag (AC) set. */
#define SETS_AC(name, P, IM) KERNEL_ENTRY(name); CORRECT_BODY(P, IM); SET_FLAG(0x40000); ret; KERNEL_END(name)
SETS_AC(TestAlignmentCheck_Extended, EXT, COMPLEX_EXTENDED_IM)
SETS_AC(TestAlignmentCheck_Double, DBL, COMPLEX_DOUBLE_IM)
SETS_AC(TestAlignmentCheck_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, then returns with the nested-task flag (NT) set. */
KERNEL_ENTRY(TestNestedTask_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    SET_FLAG(0x4000)
    ret
KERNEL_END(TestNestedTask_Double)

/* Sets the trap flag (TF) first: the processor traps after the next
   instruction. */
KERNEL_ENTRY(TestTrapFlag_Double)
    SET_FLAG(0x100)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestTrapFlag_Double)

/* Sets AC, then reads X.Re through an address one byte off: an alignment
   check fault inside the candidate, whose flags the landing must not keep. */
KERNEL_ENTRY(TestUnalignedUnderAc_Double)
    SET_FLAG(0x40000)
    mov     eax, DWORD PTR [ARG_Y + 1]
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestUnalignedUnderAc_Double)

/* A breakpoint one byte in. */
KERNEL_ENTRY(TestBreakpoint_Double)
    nop
    int3
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestBreakpoint_Double)

/* Nine loads: the ninth (16 bytes in) overflows the x87 stack, an invalid
   operation that the next x87 instruction delivers. */
#define STACK_FAULT(name) KERNEL_ENTRY(name); fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1; fld1; \
    fstp st(0); ret; KERNEL_END(name)
STACK_FAULT(TestStackFault_Extended)
STACK_FAULT(TestStackFault_Double)
STACK_FAULT(TestStackFault_Single)

/* Reads a word of its caller's frame, keeps X's address there while it
   works and puts the word back before it returns. */
#define CALLER_FRAME_RESTORED(name, P, IM) KERNEL_ENTRY(name); \
    push STACK_WORD [SP + WORD_BYTES + CALLEE_HOME]; KERNEL_STACK_ADJUST(WORD_BYTES); \
    mov [SP + 2 * WORD_BYTES + CALLEE_HOME], ARG_X; CORRECT_BODY(P, IM); \
    pop STACK_WORD [SP + WORD_BYTES + CALLEE_HOME]; KERNEL_STACK_ADJUST(-WORD_BYTES); ret; KERNEL_END(name)
CALLER_FRAME_RESTORED(TestCallerFrameRestored_Extended, EXT, COMPLEX_EXTENDED_IM)
CALLER_FRAME_RESTORED(TestCallerFrameRestored_Double, DBL, COMPLEX_DOUBLE_IM)
CALLER_FRAME_RESTORED(TestCallerFrameRestored_Single, SGL, COMPLEX_SINGLE_IM)

/* Correct, but zeroes the first register the callee keeps, or swaps the
   first two: right only if the caller happened to hold those values. */
KERNEL_ENTRY(TestZeroesPreserved0_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    xor     PRESERVED_0, PRESERVED_0
    ret
KERNEL_END(TestZeroesPreserved0_Double)
KERNEL_ENTRY(TestSwapsPreserved_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    xchg    PRESERVED_0, PRESERVED_1
    ret
KERNEL_END(TestSwapsPreserved_Double)

#if defined(KERNEL_ABI_WIN64)
/* Correct, but zeroes XMM7-XMM15, which Win64 keeps for the caller. */
KERNEL_ENTRY(TestZeroesXmm7To15_Double)
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    pxor    xmm7, xmm7
    pxor    xmm8, xmm8
    pxor    xmm9, xmm9
    pxor    xmm10, xmm10
    pxor    xmm11, xmm11
    pxor    xmm12, xmm12
    pxor    xmm13, xmm13
    pxor    xmm14, xmm14
    pxor    xmm15, xmm15
    ret
KERNEL_END(TestZeroesXmm7To15_Double)
#endif

#if defined(__x86_64__)
/* Addresses X through its low 32 bits, as if pointers had 32. */
#if defined(KERNEL_ABI_WIN64)
#define ARG_X_32 ecx
#else
#define ARG_X_32 edi
#endif
#define TRUNCATED(name, P, IM) KERNEL_ENTRY(name); mov eax, ARG_X_32; mov ARG_X, rax; CORRECT_BODY(P, IM); ret; \
    KERNEL_END(name)
TRUNCATED(TestTruncatedPointer_Extended, EXT, COMPLEX_EXTENDED_IM)
TRUNCATED(TestTruncatedPointer_Double, DBL, COMPLEX_DOUBLE_IM)
TRUNCATED(TestTruncatedPointer_Single, SGL, COMPLEX_SINGLE_IM)
#endif

#if !defined(_WIN32)
/* Blocks every signal with the system call itself, then spins, or
   computes and returns; or asks the system to end the process. */
#if defined(__x86_64__)
#define BLOCK_EVERY_SIGNAL sub rsp, 8; KERNEL_STACK_ADJUST(8); mov QWORD PTR [rsp], -1; \
    xor edi, edi; mov rsi, rsp; xor edx, edx; mov r10d, 8; mov eax, 14; syscall; \
    add rsp, 8; KERNEL_STACK_ADJUST(-8)
#define SAVE_ARGS push rdi; KERNEL_STACK_ADJUST(8); push rsi; KERNEL_STACK_ADJUST(8); push rdx; KERNEL_STACK_ADJUST(8)
#define RESTORE_ARGS pop rdx; KERNEL_STACK_ADJUST(-8); pop rsi; KERNEL_STACK_ADJUST(-8); pop rdi; \
    KERNEL_STACK_ADJUST(-8)
#define EXIT_PROCESS mov edi, 3; mov eax, 231; syscall
#else
#define BLOCK_EVERY_SIGNAL push ebx; KERNEL_STACK_ADJUST(4); push esi; KERNEL_STACK_ADJUST(4); \
    push -1; KERNEL_STACK_ADJUST(4); push -1; KERNEL_STACK_ADJUST(4); \
    xor ebx, ebx; mov ecx, esp; xor edx, edx; mov esi, 8; mov eax, 175; int 0x80; \
    add esp, 8; KERNEL_STACK_ADJUST(-8); pop esi; KERNEL_STACK_ADJUST(-4); pop ebx; KERNEL_STACK_ADJUST(-4)
#define SAVE_ARGS push eax; KERNEL_STACK_ADJUST(4); push edx; KERNEL_STACK_ADJUST(4); push ecx; KERNEL_STACK_ADJUST(4)
#define RESTORE_ARGS pop ecx; KERNEL_STACK_ADJUST(-4); pop edx; KERNEL_STACK_ADJUST(-4); pop eax; \
    KERNEL_STACK_ADJUST(-4)
#define EXIT_PROCESS push ebx; KERNEL_STACK_ADJUST(4); mov ebx, 3; mov eax, 252; int 0x80; pop ebx; \
    KERNEL_STACK_ADJUST(-4)
#endif
KERNEL_ENTRY(TestBlocksSignals_Double)
    BLOCK_EVERY_SIGNAL
1:  jmp     1b
KERNEL_END(TestBlocksSignals_Double)
KERNEL_ENTRY(TestBlocksSignalsAndReturns_Double)
    SAVE_ARGS
    BLOCK_EVERY_SIGNAL
    RESTORE_ARGS
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestBlocksSignalsAndReturns_Double)
KERNEL_ENTRY(TestBlocksSignalsThenFaults_Double)
    BLOCK_EVERY_SIGNAL
    xor     ARG_Z, ARG_Z
    mov     DWORD PTR [ARG_Z], 0
    ret
KERNEL_END(TestBlocksSignalsThenFaults_Double)
KERNEL_ENTRY(TestExits_Double)
    SAVE_ARGS
    EXIT_PROCESS
    RESTORE_ARGS
    CORRECT_BODY(DBL, COMPLEX_DOUBLE_IM)
    ret
KERNEL_END(TestExits_Double)
#endif

/* ---- Correct, however unusual ---- */

#if defined(KERNEL_ABI_SYSV64)
/* Keeps its three pointers in the red zone below the stack pointer. */
#define RED_ZONE(name, P, IM) KERNEL_ENTRY(name); \
    mov [rsp - 8], ARG_X; mov [rsp - 64], ARG_Y; mov [rsp - 128], ARG_Z; mov ARG_X, -1; mov ARG_Y, -1; \
    mov ARG_Z, -1; mov ARG_X, [rsp - 8]; mov ARG_Y, [rsp - 64]; mov ARG_Z, [rsp - 128]; CORRECT_BODY(P, IM); ret; \
    KERNEL_END(name)
RED_ZONE(TestRedZone_Extended, EXT, COMPLEX_EXTENDED_IM)
RED_ZONE(TestRedZone_Double, DBL, COMPLEX_DOUBLE_IM)
RED_ZONE(TestRedZone_Single, SGL, COMPLEX_SINGLE_IM)
#endif

/* Takes a 16-byte aligned slot, as the stack's alignment at entry gives
   it, for an aligned SSE store and load; and FXSAVE's 512 bytes the same
   way, restored after the work (after an FWAIT, which delivers what the
   last store raised: FXRSTOR would drop it). */
#define ALIGNED_SLOT (16 + 16 - WORD_BYTES)
#define ALIGNED_SSE(name, P, IM) KERNEL_ENTRY(name); sub SP, ALIGNED_SLOT; KERNEL_STACK_ADJUST(ALIGNED_SLOT); \
    movaps XMMWORD PTR [SP], xmm0; CORRECT_BODY(P, IM); movaps xmm0, XMMWORD PTR [SP]; add SP, ALIGNED_SLOT; \
    KERNEL_STACK_ADJUST(-ALIGNED_SLOT); ret; KERNEL_END(name)
ALIGNED_SSE(TestAlignedSse_Extended, EXT, COMPLEX_EXTENDED_IM)
ALIGNED_SSE(TestAlignedSse_Double, DBL, COMPLEX_DOUBLE_IM)
ALIGNED_SSE(TestAlignedSse_Single, SGL, COMPLEX_SINGLE_IM)
#define FXSAVE_AREA (512 + 16 - WORD_BYTES)
#define FXSAVES(name, P, IM) KERNEL_ENTRY(name); sub SP, FXSAVE_AREA; KERNEL_STACK_ADJUST(FXSAVE_AREA); \
    fxsave [SP]; CORRECT_BODY(P, IM); fwait; fxrstor [SP]; add SP, FXSAVE_AREA; KERNEL_STACK_ADJUST(-FXSAVE_AREA); ret; \
    KERNEL_END(name)
FXSAVES(TestFxsave_Extended, EXT, COMPLEX_EXTENDED_IM)
FXSAVES(TestFxsave_Double, DBL, COMPLEX_DOUBLE_IM)
FXSAVES(TestFxsave_Single, SGL, COMPLEX_SINGLE_IM)

/* Reads the offset of Im from its own read-only data (x86-64 relative to
   RIP, i386 Linux through the GOT, whose address a call finds). */
#if defined(__x86_64__)
#define IM_REG rax
#define LOAD_OWN(name) mov eax, DWORD PTR [rip + name##_Im]
#elif defined(_WIN32)
#define IM_REG ebx
#define LOAD_OWN(name) push ebx; KERNEL_STACK_ADJUST(4); mov ebx, DWORD PTR [name##_Im]
#else
#define IM_REG ebx
#define LOAD_OWN(name) push ebx; KERNEL_STACK_ADJUST(4); call 9f; 9: pop ebx; \
    add ebx, OFFSET _GLOBAL_OFFSET_TABLE_ + (. - 9b); mov ebx, DWORD PTR [ebx + name##_Im@GOTOFF]
#endif
#if defined(__x86_64__)
#define UNLOAD_OWN
#else
#define UNLOAD_OWN pop ebx; KERNEL_STACK_ADJUST(-4)
#endif
#if defined(_WIN32)
#define READ_ONLY_DATA .section .rdata, "dr"
#else
#define READ_ONLY_DATA .section .rodata, "a"
#endif
/* KERNEL_ENTRY goes back to the text. */
#define OWN_CONSTANT(name, P, IM) READ_ONLY_DATA; .p2align 2; name##_Im: .long IM; \
    KERNEL_ENTRY(name); LOAD_OWN(name); LOAD_SUB_##P(0, 0); STORE_##P(0); \
    LOAD_##P##_AT(ARG_X, IM_REG); SUB_##P##_AT(ARG_Y, IM_REG); STORE_##P##_AT(ARG_Z, IM_REG); UNLOAD_OWN; ret; \
    KERNEL_END(name)
#define STORE_EXT_AT(reg, off) fstp TBYTE PTR [reg + off]
#define STORE_DBL_AT(reg, off) fstp QWORD PTR [reg + off]
#define STORE_SGL_AT(reg, off) fstp DWORD PTR [reg + off]
OWN_CONSTANT(TestOwnConstant_Extended, EXT, COMPLEX_EXTENDED_IM)
OWN_CONSTANT(TestOwnConstant_Double, DBL, COMPLEX_DOUBLE_IM)
OWN_CONSTANT(TestOwnConstant_Single, SGL, COMPLEX_SINGLE_IM)

/* Does its work in a local routine that it calls. */
#define LOCAL_HELPER(name, P, IM) KERNEL_ENTRY(name); call 9f; ret; 9: CORRECT_BODY(P, IM); ret; KERNEL_END(name)
LOCAL_HELPER(TestLocalHelper_Extended, EXT, COMPLEX_EXTENDED_IM)
LOCAL_HELPER(TestLocalHelper_Double, DBL, COMPLEX_DOUBLE_IM)
LOCAL_HELPER(TestLocalHelper_Single, SGL, COMPLEX_SINGLE_IM)
