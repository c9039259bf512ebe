/* Offsets of Im in the complex records, for the assembly kernels.
   ComplexDataTypes.h checks each against offsetof, so a toolchain whose
   layout differs fails to build instead of computing with the wrong field. */
#pragma once

#if defined(__x86_64__)
#define COMPLEX_EXTENDED_IM 16 /* long double is 16 bytes on x86-64 */
#else
#define COMPLEX_EXTENDED_IM 12 /* and 12 on i386 */
#endif
#define COMPLEX_DOUBLE_IM 8
#define COMPLEX_SINGLE_IM 4
