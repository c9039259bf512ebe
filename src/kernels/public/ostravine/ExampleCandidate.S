/* An example candidate file: give it to the workbench with
   --candidates=ExampleCandidate.S. Each routine Name_Double (or _Single,
   _Extended) becomes the candidate "Name" of that precision. */
#include <ostravine/Candidate.h>

    .intel_syntax noprefix

/* Both differences on the x87 stack first, then the two stores. */
KERNEL_ENTRY(ExampleSub_Double)
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    fstp    QWORD PTR [ARG_Z]
    ret
KERNEL_END(ExampleSub_Double)

/* The x87 has no subtraction from a 10-byte operand: load both. */
KERNEL_ENTRY(ExampleSub_Extended)
    fld     TBYTE PTR [ARG_X]
    fld     TBYTE PTR [ARG_Y]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z]
    fld     TBYTE PTR [ARG_X + COMPLEX_EXTENDED_IM]
    fld     TBYTE PTR [ARG_Y + COMPLEX_EXTENDED_IM]
    fsubp   st(1), st
    fstp    TBYTE PTR [ARG_Z + COMPLEX_EXTENDED_IM]
    ret
KERNEL_END(ExampleSub_Extended)
