// A DLL of one correct candidate and code that the loader would run by
// itself: a TLS callback (built with AT_LOAD_TLS) or the entry point (built
// with --entry naming AtLoad). The code stops the process, so a loader
// that ran it would end the test.
#include <ostravine/Candidate.h>

    .intel_syntax noprefix

KERNEL_ENTRY(AtLoadSub_Double)
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z]
    ret
KERNEL_END(AtLoadSub_Double)

    .text
    .globl KERNEL_SYMBOL(AtLoad)
KERNEL_SYMBOL(AtLoad):
    ud2

#ifdef AT_LOAD_TLS
/* The directory the linker points the DLL's TLS entry at, by its name. */
    .data
TlsIndex:
    .long 0
TlsStart:
    .long 0
TlsEnd:
    .section .rdata, "dr"
Callbacks:
    .dc.a KERNEL_SYMBOL(AtLoad), 0
    .globl KERNEL_SYMBOL(_tls_used)
KERNEL_SYMBOL(_tls_used):
    .dc.a TlsStart, TlsEnd, TlsIndex, Callbacks
    .long 0, 0
#endif
