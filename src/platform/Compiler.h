// Compiler and ABI detection, kept in this one header.
#pragma once

#if !defined(__GNUC__)
#error "The workbench is built with GCC or a compatible compiler"
#endif

#if defined(__x86_64__)
#define OSTRAVINE_X86_64 1
#define OSTRAVINE_I386 0
#elif defined(__i386__)
#define OSTRAVINE_X86_64 0
#define OSTRAVINE_I386 1
#else
#error "The workbench needs an x86 processor with an x87 unit"
#endif

// The kernel contract passes X, Y and Z in registers. On i386 that is
// EAX, EDX, ECX (regparm(3)); on x86-64 the System V argument registers
// already are registers, so nothing is needed there.
#if OSTRAVINE_I386
#define KERNEL_CC __attribute__((regparm(3)))
#else
#define KERNEL_CC
#endif
