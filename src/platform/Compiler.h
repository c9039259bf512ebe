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

// Appended to the build-tool name and the result-file names of the 32-bit
// program, so that its results are never taken for those of the x86-64
// one, whose texts stay exactly as they are.
#if OSTRAVINE_I386
#define OSTRAVINE_ABI_MARK "i386"
#else
#define OSTRAVINE_ABI_MARK ""
#endif

// The compiler that built the program, named in the window caption.
#if defined(__clang__)
#define OSTRAVINE_COMPILER_NAME "Clang"
#define OSTRAVINE_COMPILER_MAJOR __clang_major__
#define OSTRAVINE_COMPILER_MINOR __clang_minor__
#define OSTRAVINE_COMPILER_PATCH __clang_patchlevel__
#else
#define OSTRAVINE_COMPILER_NAME "GCC"
#define OSTRAVINE_COMPILER_MAJOR __GNUC__
#define OSTRAVINE_COMPILER_MINOR __GNUC_MINOR__
#define OSTRAVINE_COMPILER_PATCH __GNUC_PATCHLEVEL__
#endif
