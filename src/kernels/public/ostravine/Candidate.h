/* What a candidate file includes: the record offsets, the argument registers
   of the kernel contract (X, Y, Z) per ABI, and the entry and exit macros. */
#ifndef OSTRAVINE_CANDIDATE_H
#define OSTRAVINE_CANDIDATE_H

/* Offsets of Im in the complex records. The workbench checks each against
   its own record layout, so a toolchain whose layout differs fails to build
   instead of computing with the wrong field. */
#if defined(__x86_64__)
#define COMPLEX_EXTENDED_IM 16 /* long double is 16 bytes on x86-64 */
#elif defined(__i386__)
#define COMPLEX_EXTENDED_IM 12 /* and 12 on i386 */
#else
#error "kernels need x86"
#endif
#define COMPLEX_DOUBLE_IM 8
#define COMPLEX_SINGLE_IM 4

#ifdef __ASSEMBLER__

#if defined(__x86_64__)
#define ARG_X rdi
#define ARG_Y rsi
#define ARG_Z rdx
#else
#define ARG_X eax
#define ARG_Y edx
#define ARG_Z ecx
#endif

/* Each kernel is a routine of its own with its own entry address and CFI,
   so that a fault inside it unwinds to the caller. The empty GNU-stack note
   keeps the stack of every program that links the file non-executable; the
   linker would otherwise take a file without it as asking for one. */
#define KERNEL_ENTRY(name)      \
    .pushsection .note.GNU-stack, "", @progbits; \
    .popsection;                \
    .text;                      \
    .globl name;                \
    .type name, @function;      \
    .p2align 2;                 \
    name:                       \
    .cfi_startproc

/* Each kernel also leaves its start and end in a table, so that the
   benchmark can tell where its body lies relative to cache lines, and its
   name in another, so that a fault can be told as an offset into it. */
#define KERNEL_END(name)        \
    .cfi_endproc;               \
    .size name, .-name;         \
    name##_End:                 \
    .pushsection ostravine_kernel_extents, "aw"; \
    .dc.a name, name##_End;     \
    .popsection;                \
    .pushsection .rodata.ostravine_kernel_names, "a"; \
    name##_Name: .asciz #name;  \
    .popsection;                \
    .pushsection ostravine_kernel_names, "aw"; \
    .dc.a name, name##_Name;    \
    .popsection

#endif /* __ASSEMBLER__ */

#endif /* OSTRAVINE_CANDIDATE_H */
