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

/* The argument registers per ABI, and their encodings for the C++ that
   reads or copies kernel code. The Windows x64 convention passes the first
   three pointers in RCX, RDX and R8 and keeps RSI and RDI for the caller;
   the System V one passes them in RDI, RSI and RDX. The 32-bit kernels take
   EAX, EDX and ECX (regparm(3)) on both systems. */
#if defined(__x86_64__) && defined(_WIN32)
#define KERNEL_ABI_WIN64 1
#define ARG_X rcx
#define ARG_Y rdx
#define ARG_Z r8
#define ARG_X_16 cx
#define ARG_X_NUMBER 1
#define ARG_Y_NUMBER 2
#define ARG_Z_NUMBER 8
#elif defined(__x86_64__)
#define KERNEL_ABI_SYSV64 1
#define ARG_X rdi
#define ARG_Y rsi
#define ARG_Z rdx
#define ARG_X_16 di
#define ARG_X_NUMBER 7
#define ARG_Y_NUMBER 6
#define ARG_Z_NUMBER 2
#else
#define KERNEL_ABI_I386 1
#define ARG_X eax
#define ARG_Y edx
#define ARG_Z ecx
#define ARG_X_16 ax
#define ARG_X_NUMBER 0
#define ARG_Y_NUMBER 2
#define ARG_Z_NUMBER 1
#endif

#ifdef __ASSEMBLER__

#if defined(_WIN32)
/* COFF: 32-bit C names carry a leading underscore; a routine is declared
   with .def; the extents table is a grouped section, which the linker
   sorts by the part after the "$" between the two labels of
   KernelExtents.cpp. COFF's assembler has no section stack; every kernel
   lies in .text. */
#if defined(__i386__)
#define KERNEL_SYMBOL(name) _##name
#else
#define KERNEL_SYMBOL(name) name
#endif
#define KERNEL_FUNCTION_TYPE(name) .def KERNEL_SYMBOL(name); .scl 2; .type 32; .endef
#define KERNEL_FUNCTION_SIZE(name)
#define KERNEL_STACK_NOTE
#define KERNEL_EXTENT_RECORD(name) \
    .section .data$ostravine_kernel_extents_b, "dw"; .dc.a KERNEL_SYMBOL(name), name##_End; .text
/* The names table likewise, between the labels of its own group. */
#define KERNEL_NAME_RECORD(name) \
    .section .rdata$ostravine_kernel_name_texts, "dr"; name##_Name: .asciz #name; \
    .section .data$ostravine_kernel_names_b, "dw"; .dc.a KERNEL_SYMBOL(name), name##_Name; .text
#else
#define KERNEL_SYMBOL(name) name
#define KERNEL_FUNCTION_TYPE(name) .type name, @function
#define KERNEL_FUNCTION_SIZE(name) .size name, .-name
/* The empty GNU-stack note keeps the stack of every program that links the
   file non-executable; the linker would otherwise take a file without it as
   asking for one. */
#define KERNEL_STACK_NOTE .pushsection .note.GNU-stack, "", @progbits; .popsection
#define KERNEL_EXTENT_RECORD(name) \
    .pushsection ostravine_kernel_extents, "aw"; .dc.a name, name##_End; .popsection
#define KERNEL_NAME_RECORD(name) \
    .pushsection .rodata.ostravine_kernel_names, "a"; name##_Name: .asciz #name; .popsection; \
    .pushsection ostravine_kernel_names, "aw"; .dc.a name, name##_Name; .popsection
#endif

/* A routine's unwind data. Windows x64 unwinds through .pdata and .xdata
   (the .seh directives); everywhere else the unwinder reads CFI. Either way
   a fault inside the routine unwinds to its caller. A kernel that moves the
   stack pointer says so with KERNEL_STACK_ADJUST, which keeps the CFI right;
   Windows x64 allows no such move after the prologue, so a kernel that does
   it there must not fault while the stack is moved. */
#if defined(KERNEL_ABI_WIN64)
#define KERNEL_UNWIND_START(name) .seh_proc name; .seh_endprologue
#define KERNEL_UNWIND_END .seh_endproc
#define KERNEL_STACK_ADJUST(bytes)
#else
#define KERNEL_UNWIND_START(name) .cfi_startproc
#define KERNEL_UNWIND_END .cfi_endproc
#define KERNEL_STACK_ADJUST(bytes) .cfi_adjust_cfa_offset bytes
#endif

/* Each kernel is a routine of its own with its own entry address and
   unwind data. */
#define KERNEL_ENTRY(name)                  \
    KERNEL_STACK_NOTE;                      \
    .text;                                  \
    .globl KERNEL_SYMBOL(name);             \
    KERNEL_FUNCTION_TYPE(name);             \
    .p2align 2;                             \
    KERNEL_SYMBOL(name):                    \
    KERNEL_UNWIND_START(KERNEL_SYMBOL(name))

/* Each kernel also leaves its start and end in a table, so that the
   benchmark can tell where its body lies relative to cache lines, and its
   name in another, so that a fault can be told as an offset into it. */
#define KERNEL_END(name)                    \
    KERNEL_UNWIND_END;                      \
    KERNEL_FUNCTION_SIZE(name);             \
    name##_End:                             \
    KERNEL_EXTENT_RECORD(name);             \
    KERNEL_NAME_RECORD(name)

#endif /* __ASSEMBLER__ */

#endif /* OSTRAVINE_CANDIDATE_H */
