/* Where the fault guard sends a faulting thread: throws the pending fault
   with unwind data that leads back to the faulting instruction. */
    .intel_syntax noprefix
    .text
#if defined(__x86_64__)
    .globl ostravine_FaultThunk
    .def ostravine_FaultThunk; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc ostravine_FaultThunk
ostravine_FaultThunk:
    /* The handler has put a machine frame at RSP: no code pushes it. */
    .seh_pushframe
    sub rsp, 32 /* the callee's shadow space; the call keeps RSP 8 past 16 */
    .seh_stackalloc 32
    .seh_endprologue
    call ostravine_ThrowPendingFault
    int3
    .seh_endproc
#else
    .globl _ostravine_FaultThunk
    .def _ostravine_FaultThunk; .scl 2; .type 32; .endef
    .p2align 4
_ostravine_FaultThunk:
    /* [esp] is the return address, [esp + 4] the faulting ESP, which is
       the caller's stack pointer (CFA): DW_CFA_def_cfa_expression
       (breg4 + 4, deref); the return address lies at ESP + 0:
       DW_CFA_expression for register 8 (breg4 + 0). */
    .cfi_startproc simple
    .cfi_escape 0x0f, 0x03, 0x74, 0x04, 0x06
    .cfi_escape 0x10, 0x08, 0x02, 0x74, 0x00
    call _ostravine_ThrowPendingFault
    int3
    .cfi_endproc
#endif
