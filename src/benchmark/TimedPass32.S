/* The timed pass of the 32-bit build, by hand.

   Compiled, the pass keeps six values live across the call (three array
   cursors, the end, the temporary's address and the address of the
   candidate pointer) in the four registers a call preserves, and reloads
   three of them from the stack for every call; a Double or Single
   candidate then costs about a cycle more per call than in the same loop
   of the 64-bit build. Here X is the only cursor, Y and Z are reached
   through their fixed distance from X and the temporary through ESP. The
   candidate is called through a register, as in the 64-bit loop (a call
   through memory costs the candidates that end in FWAIT half a cycle
   or more); the register is the one that holds the pointer's address, which
   is read back from the stack right after the call, long before the next
   call needs it. So the stack gives only that address and the array's end.

   The loop head sits on a 64-byte boundary, so that the Double and the
   Single loop lie in one cache line whatever the code around them (the
   Extended one, with its 2-byte pieces, is longer than a line).

   cdecl: (x, y, z, address of the candidate pointer, element count). The
   candidate is called as the kernels expect it (X, Y, Z in EAX, EDX, ECX)
   through its pointer, read anew for every call; nothing touches the x87
   unit or MXCSR. */
#include "kernels/KernelAbi.h"
#if defined(__i386__)

    .intel_syntax noprefix

/* The stack stays 16-byte aligned at the call, the temporary too. The
   pointer's address is not kept in the four bytes just below the
   temporary: read back from there right after the call, it waited for an
   Extended candidate's stores, 4.5 ns a call. */
#define FRAME 44
#define TEMPORARY 16
#define END 8
#define CURRENT 4
#define ARG(n) [esp + FRAME + 16 + 4 + 4 * (n)]

/* One piece of the temporary into Z[i] (EBP + ESI). An 8-byte piece goes
   through an SSE register, as wide as the candidate's own store, so that
   the load is forwarded from it; XORPS first, so that MOVLPS does not wait
   for what XMM0 held before. */
#define SSE8(off) xorps xmm0, xmm0; movlps xmm0, QWORD PTR [esp + TEMPORARY + off]; \
    movlps QWORD PTR [ebp + esi + off], xmm0
#define GPR4(off) mov eax, DWORD PTR [esp + TEMPORARY + off]; mov DWORD PTR [ebp + esi + off], eax
#define GPR2(off) movzx eax, WORD PTR [esp + TEMPORARY + off]; mov WORD PTR [ebp + esi + off], ax

/* The value bytes of each field: 10 of an extended value, never its padding. */
#define EXTENDED_SSE(off) SSE8(off); GPR2(off + 8)
#define EXTENDED_GPR(off) GPR4(off); GPR4(off + 4); GPR2(off + 8)
#define DOUBLE_SSE(off) SSE8(off)
#define DOUBLE_GPR(off) GPR4(off); GPR4(off + 4)
#define SINGLE_GPR(off) GPR4(off)

#define SAVE(reg) push reg; .cfi_adjust_cfa_offset 4; .cfi_rel_offset reg, 0
#define RESTORE(reg) pop reg; .cfi_adjust_cfa_offset -4; .cfi_restore reg

#define TIMED_PASS(name, FIELD, IM)                                             \
    .text;                                                                      \
    .globl KERNEL_SYMBOL(name);                                                 \
    KERNEL_FUNCTION_TYPE(name);                                                 \
    .p2align 6;                                                                 \
KERNEL_SYMBOL(name):                                                            \
    .cfi_startproc;                                                             \
    SAVE(ebp); SAVE(edi); SAVE(esi); SAVE(ebx);                                 \
    sub esp, FRAME; .cfi_adjust_cfa_offset FRAME;                               \
    mov ebp, ARG(0);                                                            \
    mov edi, ARG(1); sub edi, ebp;                                              \
    mov esi, ARG(2); sub esi, ebp;                                              \
    mov ebx, ARG(3); mov [esp + CURRENT], ebx;                                  \
    imul eax, ARG(4), 2 * IM; add eax, ebp; mov [esp + END], eax;               \
    cmp ebp, eax; je 2f;                                                        \
    .p2align 6;                                                                 \
1:  mov eax, ebp; lea edx, [ebp + edi]; lea ecx, [esp + TEMPORARY];             \
    mov ebx, [ebx]; call ebx; mov ebx, [esp + CURRENT];                         \
    FIELD(0); FIELD(IM);                                                        \
    add ebp, 2 * IM; cmp ebp, [esp + END]; jne 1b;                              \
2:  add esp, FRAME; .cfi_adjust_cfa_offset -FRAME;                              \
    RESTORE(ebx); RESTORE(esi); RESTORE(edi); RESTORE(ebp);                     \
    ret;                                                                        \
    .cfi_endproc;                                                               \
    KERNEL_FUNCTION_SIZE(name)

/* Each pass PassCallSites (16) times over, the same code at the same
   alignment, so that every routine gets a call site of its own
   (BenchmarkRun.h), and a table of the copies, name##Sites. */
#define SITE(name, n, FIELD, IM) TIMED_PASS(name##_##n, FIELD, IM)
#define SITES(name, FIELD, IM)                                                  \
    SITE(name, 0, FIELD, IM); SITE(name, 1, FIELD, IM);                         \
    SITE(name, 2, FIELD, IM); SITE(name, 3, FIELD, IM);                         \
    SITE(name, 4, FIELD, IM); SITE(name, 5, FIELD, IM);                         \
    SITE(name, 6, FIELD, IM); SITE(name, 7, FIELD, IM);                         \
    SITE(name, 8, FIELD, IM); SITE(name, 9, FIELD, IM);                         \
    SITE(name, 10, FIELD, IM); SITE(name, 11, FIELD, IM);                       \
    SITE(name, 12, FIELD, IM); SITE(name, 13, FIELD, IM);                       \
    SITE(name, 14, FIELD, IM); SITE(name, 15, FIELD, IM);                       \
    .data;                                                                      \
    .p2align 2;                                                                 \
    .globl KERNEL_SYMBOL(name##Sites);                                          \
KERNEL_SYMBOL(name##Sites):                                                     \
    .long KERNEL_SYMBOL(name##_0), KERNEL_SYMBOL(name##_1);                     \
    .long KERNEL_SYMBOL(name##_2), KERNEL_SYMBOL(name##_3);                     \
    .long KERNEL_SYMBOL(name##_4), KERNEL_SYMBOL(name##_5);                     \
    .long KERNEL_SYMBOL(name##_6), KERNEL_SYMBOL(name##_7);                     \
    .long KERNEL_SYMBOL(name##_8), KERNEL_SYMBOL(name##_9);                     \
    .long KERNEL_SYMBOL(name##_10), KERNEL_SYMBOL(name##_11);                   \
    .long KERNEL_SYMBOL(name##_12), KERNEL_SYMBOL(name##_13);                   \
    .long KERNEL_SYMBOL(name##_14), KERNEL_SYMBOL(name##_15);                   \
    .text

SITES(TimedPass32ExtendedSse, EXTENDED_SSE, COMPLEX_EXTENDED_IM)
SITES(TimedPass32ExtendedGpr, EXTENDED_GPR, COMPLEX_EXTENDED_IM)
SITES(TimedPass32DoubleSse, DOUBLE_SSE, COMPLEX_DOUBLE_IM)
SITES(TimedPass32DoubleGpr, DOUBLE_GPR, COMPLEX_DOUBLE_IM)
SITES(TimedPass32Single, SINGLE_GPR, COMPLEX_SINGLE_IM)

#endif

KERNEL_STACK_NOTE
