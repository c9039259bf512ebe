// Test-only candidates (see TestKernels.S), for every test folder and bench/.
#pragma once

#include "kernels/ComplexDataTypes.h"

#define OSTRAVINE_TEST_KERNEL(name, Record) \
    void KERNEL_CC name(const ostravine::Record& X, const ostravine::Record& Y, ostravine::Record& Z);
#define OSTRAVINE_TEST_KERNELS_OF_ALL(stem)                  \
    OSTRAVINE_TEST_KERNEL(stem##_Extended, TComplexExtended) \
    OSTRAVINE_TEST_KERNEL(stem##_Double, TComplexDouble)     \
    OSTRAVINE_TEST_KERNEL(stem##_Single, TComplexSingle)

extern "C" {
OSTRAVINE_TEST_KERNELS_OF_ALL(TestEmpty)                 // bare return
OSTRAVINE_TEST_KERNELS_OF_ALL(TestDigitFour)             // bare return at an address digit of 4
OSTRAVINE_TEST_KERNELS_OF_ALL(TestSwapped)               // Re and Im differences exchanged
OSTRAVINE_TEST_KERNELS_OF_ALL(TestReversed)              // Y - X
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFixedControlWord)      // loads 0x1332 and keeps it
OSTRAVINE_TEST_KERNELS_OF_ALL(TestMxcsrFlag)             // leaves MXCSR's invalid flag set
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFlushToZero)           // forces MXCSR flush-to-zero
OSTRAVINE_TEST_KERNELS_OF_ALL(TestZeroDivide)            // x87 zero divide, faults at its FWAIT
OSTRAVINE_TEST_KERNELS_OF_ALL(TestNullWrite)             // writes to address 0
OSTRAVINE_TEST_KERNELS_OF_ALL(TestMasksExceptions)       // sets every exception mask and keeps them
OSTRAVINE_TEST_KERNELS_OF_ALL(TestPartialRestore)        // single precision, rounding down; restores rounding only
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFullWhenOne)           // leaves a register full when X.Re = 1
OSTRAVINE_TEST_KERNELS_OF_ALL(TestTopMovedFull)          // stack top moved past a full register
OSTRAVINE_TEST_KERNELS_OF_ALL(TestTopMovedEmpty)         // stack top moved, every register empty: correct
OSTRAVINE_TEST_KERNELS_OF_ALL(TestPendingUnlessNearest)  // zero divide pending unless round to nearest
OSTRAVINE_TEST_KERNELS_OF_ALL(TestWritePastZ)            // 8 bytes written after Z
OSTRAVINE_TEST_KERNELS_OF_ALL(TestWriteBeforeZ)          // the byte before Z written
OSTRAVINE_TEST_KERNELS_OF_ALL(TestReadPastX)             // 8 bytes read after X
OSTRAVINE_TEST_KERNELS_OF_ALL(TestWritesX)               // writes into X
OSTRAVINE_TEST_KERNELS_OF_ALL(TestReOnly)                // stores Z.Re only
OSTRAVINE_TEST_KERNELS_OF_ALL(TestAbsDifference)         // |X| - |Y|
OSTRAVINE_TEST_KERNELS_OF_ALL(TestNearestAlways)         // rounds to nearest whatever the setting
OSTRAVINE_TEST_KERNELS_OF_ALL(
    TestClobbersScratch)  // correct, then garbage in every register a callee may change, XMM ones too
OSTRAVINE_TEST_KERNELS_OF_ALL(TestDirectionFlag)                    // correct, returns with DF set
OSTRAVINE_TEST_KERNELS_OF_ALL(TestPopsArguments)                    // correct, returns with RET 8
OSTRAVINE_TEST_KERNELS_OF_ALL(TestPushThenFault)                    // pushes without CFI, then writes to address 0
OSTRAVINE_TEST_KERNELS_OF_ALL(TestCallerFrame)                      // keeps X's address in its caller's frame
OSTRAVINE_TEST_KERNELS_OF_ALL(TestClobbersPreserved0)               // correct, then garbage in RBX (i386: EBX)
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFreesRegisters)                   // correct: FFREE and FINCSTP instead of a pop
OSTRAVINE_TEST_KERNELS_OF_ALL(TestSlow)                             // correct, some 60 times slower
OSTRAVINE_TEST_KERNELS_OF_ALL(TestMasksAndClears)                   // masks, computes, FNCLEX, restores the word
OSTRAVINE_TEST_KERNELS_OF_ALL(TestZeroWhenSame)                     // +0 when X and Y are one record
OSTRAVINE_TEST_KERNELS_OF_ALL(TestCopiesXFirst)                     // copies X into Z first: wrong when Z is Y
OSTRAVINE_TEST_KERNELS_OF_ALL(TestCopiesYFirst)                     // copies Y into Z first: wrong when Z is X
OSTRAVINE_TEST_KERNELS_OF_ALL(TestWrongWhenAligned)                 // Re and Im swapped when X is 64-byte aligned
OSTRAVINE_TEST_KERNELS_OF_ALL(TestReadBeforeX)                      // 8 bytes read before X
OSTRAVINE_TEST_KERNELS_OF_ALL(TestStoresBeforeZ)                    // Z.Re stored again into the record before Z
OSTRAVINE_TEST_KERNELS_OF_ALL(TestClearsMxcsrFlags)                 // clears the MXCSR flags it finds
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFtzUnlessNearest)                 // sets FTZ unless the x87 rounds to nearest
OSTRAVINE_TEST_KERNEL(TestZeroShortcut_Extended, TComplexExtended)  // copies X.Re when Y.Re is +0
// Garbage in the n-th register the callee keeps: x86-64 RBX RBP R12 R13 R14
// R15; i386 EBX ESI EDI EBP (4 and 5 are EBX and EBP again).
OSTRAVINE_TEST_KERNEL(TestClobbersPreserved1_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestClobbersPreserved2_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestClobbersPreserved3_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestClobbersPreserved4_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestClobbersPreserved5_Double, TComplexDouble)
#if defined(_WIN64)
OSTRAVINE_TEST_KERNEL(TestClobbersRdi_Double, TComplexDouble)  // garbage in RDI, RSI or XMM15,
OSTRAVINE_TEST_KERNEL(TestClobbersRsi_Double, TComplexDouble)  // which Win64 keeps for the caller
OSTRAVINE_TEST_KERNEL(TestClobbersXmm15_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestUsesHomeArea_Double, TComplexDouble)    // correct: spills to its home area
OSTRAVINE_TEST_KERNEL(TestZeroesXmm7To15_Double, TComplexDouble)  // correct, then PXOR of XMM7-XMM15
#endif
OSTRAVINE_TEST_KERNEL(TestNeverReturns_Double, TComplexDouble)       // jumps to itself
OSTRAVINE_TEST_KERNEL(TestLoopsWhenNegative_Double, TComplexDouble)  // loops forever when X.Re < 0
OSTRAVINE_TEST_KERNEL(TestUnalignedSse_Double, TComplexDouble)       // MOVAPS from an odd address
OSTRAVINE_TEST_KERNEL(TestSseZeroDivide_Double, TComplexDouble)      // unmasked SSE zero divide
OSTRAVINE_TEST_KERNEL(TestWildStackPointer_Double, TComplexDouble)   // stack pointer 0, then a push
OSTRAVINE_TEST_KERNEL(TestTwoFull_Double, TComplexDouble)            // leaves two registers full
OSTRAVINE_TEST_KERNEL(TestWritesPadding_Extended, TComplexExtended)  // writes the padding after Z.Re
OSTRAVINE_TEST_KERNEL(TestSseRounding_Double, TComplexDouble)        // subtracts in SSE
OSTRAVINE_TEST_KERNEL(TestSseRounding_Single, TComplexSingle)
OSTRAVINE_TEST_KERNEL(TestPendingZeroDivide_Double, TComplexDouble)   // fault left pending
OSTRAVINE_TEST_KERNEL(TestIllegalInstruction_Double, TComplexDouble)  // UD2
OSTRAVINE_TEST_KERNEL(TestLoadsBoth_Double, TComplexDouble)           // FLD X, FLD Y, FSUBP
OSTRAVINE_TEST_KERNEL(TestReverseOrder_Double, TComplexDouble)        // FLD Y, FSUBR X

// Flags, the caller's frame, the registers' values at the call, pointers,
// places of a fault, system calls; and unusual correct ones.
OSTRAVINE_TEST_KERNELS_OF_ALL(TestAlignmentCheck)                   // correct, returns with AC set
OSTRAVINE_TEST_KERNELS_OF_ALL(TestStackFault)                       // nine loads: x87 stack overflow
OSTRAVINE_TEST_KERNELS_OF_ALL(TestCallerFrameRestored)              // reads, writes and restores its caller's frame
OSTRAVINE_TEST_KERNELS_OF_ALL(TestAlignedSse)                       // correct: aligned SSE store on its stack
OSTRAVINE_TEST_KERNELS_OF_ALL(TestFxsave)                           // correct: FXSAVE and FXRSTOR on its stack
OSTRAVINE_TEST_KERNELS_OF_ALL(TestOwnConstant)                      // correct: Im's offset from its own data
OSTRAVINE_TEST_KERNELS_OF_ALL(TestLocalHelper)                      // correct: works in a routine it calls
OSTRAVINE_TEST_KERNEL(TestNestedTask_Double, TComplexDouble)        // correct, returns with NT set
OSTRAVINE_TEST_KERNEL(TestTrapFlag_Double, TComplexDouble)          // sets TF first
OSTRAVINE_TEST_KERNEL(TestUnalignedUnderAc_Double, TComplexDouble)  // sets AC, then an unaligned read
OSTRAVINE_TEST_KERNEL(TestBreakpoint_Double, TComplexDouble)        // INT3 one byte in
OSTRAVINE_TEST_KERNEL(TestZeroesPreserved0_Double, TComplexDouble)  // correct, then zeroes RBX (i386: EBX)
OSTRAVINE_TEST_KERNEL(TestSwapsPreserved_Double, TComplexDouble)    // correct, then swaps RBX and RBP (EBX, ESI)
#if defined(__x86_64__)
OSTRAVINE_TEST_KERNELS_OF_ALL(TestTruncatedPointer)  // addresses X through its low 32 bits
#endif
#if defined(__x86_64__) && !defined(_WIN32)
OSTRAVINE_TEST_KERNELS_OF_ALL(TestRedZone)  // correct: keeps its pointers in the red zone
#endif
#if !defined(_WIN32)
// Block every signal by the system call itself: then spin, return, write to
// address 0; or ask for the process's end, then return.
OSTRAVINE_TEST_KERNEL(TestBlocksSignals_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestBlocksSignalsAndReturns_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestBlocksSignalsThenFaults_Double, TComplexDouble)
OSTRAVINE_TEST_KERNEL(TestExits_Double, TComplexDouble)
#endif
}
