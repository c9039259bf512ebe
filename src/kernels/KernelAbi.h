/* Assembly macros for kernel entry and exit, and the argument registers of
   the kernel contract (X, Y, Z) per ABI. */
#pragma once

#include "kernels/ComplexLayout.h"

#if defined(__x86_64__)
#define ARG_X rdi
#define ARG_Y rsi
#define ARG_Z rdx
#elif defined(__i386__)
#define ARG_X eax
#define ARG_Y edx
#define ARG_Z ecx
#else
#error "kernels need x86"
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
   benchmark can tell where its body lies relative to cache lines. */
#define KERNEL_END(name)        \
    .cfi_endproc;               \
    .size name, .-name;         \
    name##_End:                 \
    .pushsection ostravine_kernel_extents, "aw"; \
    .dc.a name, name##_End;     \
    .popsection
