/* The one way a candidate is called when its verdict matters: the caller's
   preserved registers and stack pointer kept in the thread's call area, the
   candidate on a stack of its own whose end (past Win64's home area) is a
   guard page, the registers the ABI says it keeps loaded with the area's
   patterns, and on return each of them, its stack pointer, the flags and
   any refused system call checked before anything of ours runs again. A
   fault or a stalled watchdog inside comes back through the landing below,
   never by unwinding through the candidate. */
#include "kernels/KernelAbi.h"
#include "platform/CallAreaLayout.h"

    .intel_syntax noprefix
    KERNEL_STACK_NOTE
    .text

/* DF, NT and AC cleared, on the stack of ours that SP points into. */
#if defined(__x86_64__)
#define CLEAR_RETURN_FLAGS pushfq; and DWORD PTR [rsp], ~CALL_RETURN_FLAGS; popfq
#else
#define CLEAR_RETURN_FLAGS pushfd; and DWORD PTR [esp], ~CALL_RETURN_FLAGS; popfd
#endif

#if defined(__x86_64__) && !defined(_WIN32)

#define AREA_INTO(reg) \
    mov reg, QWORD PTR [rip + OstravineCallArea@GOTTPOFF]; mov reg, QWORD PTR fs:[reg]

#define SAVE_PRESERVED(a) \
    mov [a + CALL_AREA_SAVED_REGS + 0], rbx; mov [a + CALL_AREA_SAVED_REGS + 8], rbp; \
    mov [a + CALL_AREA_SAVED_REGS + 16], r12; mov [a + CALL_AREA_SAVED_REGS + 24], r13; \
    mov [a + CALL_AREA_SAVED_REGS + 32], r14; mov [a + CALL_AREA_SAVED_REGS + 40], r15
#define RESTORE_PRESERVED(a) \
    mov rbx, [a + CALL_AREA_SAVED_REGS + 0]; mov rbp, [a + CALL_AREA_SAVED_REGS + 8]; \
    mov r12, [a + CALL_AREA_SAVED_REGS + 16]; mov r13, [a + CALL_AREA_SAVED_REGS + 24]; \
    mov r14, [a + CALL_AREA_SAVED_REGS + 32]; mov r15, [a + CALL_AREA_SAVED_REGS + 40]
/* R15 gets the area itself. */
#define LOAD_PATTERNS(a) \
    mov rbx, [a + CALL_AREA_PATTERN_REGS + 0]; mov rbp, [a + CALL_AREA_PATTERN_REGS + 8]; \
    mov r12, [a + CALL_AREA_PATTERN_REGS + 16]; mov r13, [a + CALL_AREA_PATTERN_REGS + 24]; \
    mov r14, [a + CALL_AREA_PATTERN_REGS + 32]

/* int OstravineCallCandidate(CallArea* area, routine, x, y, z); the
   InState entry takes the control word and MXCSR to land with from the
   area, where the caller put them: a loop that calls under one state
   saves the two stores (a third of the trampoline's time). */
    .globl OstravineCallCandidate
    .type OstravineCallCandidate, @function
    .globl OstravineCallCandidateInState
    .type OstravineCallCandidateInState, @function
    .p2align 4
OstravineCallCandidate:
    .cfi_startproc
    fnstcw  WORD PTR [rdi + CALL_AREA_CONTROL_WORD]
    stmxcsr DWORD PTR [rdi + CALL_AREA_MXCSR]
OstravineCallCandidateInState:
    mov     [rdi + CALL_AREA_SAVED_SP], rsp
    SAVE_PRESERVED(rdi)
    add     QWORD PTR [rdi + CALL_AREA_PROGRESS], 1
    mov     r11, rsi
    LOAD_PATTERNS(rdi)
    /* R15 holds the area at the call and must hold it again after. */
    mov     r15, rdi
    mov     DWORD PTR [rdi + CALL_AREA_STATE], CALL_STATE_IN_CANDIDATE
    mov     BYTE PTR [rdi + CALL_AREA_SYSCALL_GATE], 1
    mov     rsp, [rdi + CALL_AREA_STACK_TOP]
    mov     ARG_X, rdx
    mov     ARG_Y, rcx
    mov     ARG_Z, r8
    /* For an exception of a compiled candidate (tests have some): our
       frame and the registers we keep are found through R15. */
    .cfi_remember_state
    .cfi_escape 0x0f, 5, 0x7f, CALL_AREA_SAVED_SP, 0x06, 0x23, 8
    .cfi_escape 0x10, 3, 2, 0x7f, CALL_AREA_SAVED_REGS + 0
    .cfi_escape 0x10, 6, 2, 0x7f, CALL_AREA_SAVED_REGS + 8
    .cfi_escape 0x10, 12, 2, 0x7f, CALL_AREA_SAVED_REGS + 16
    .cfi_escape 0x10, 13, 2, 0x7f, CALL_AREA_SAVED_REGS + 24
    .cfi_escape 0x10, 14, 2, 0x7f, CALL_AREA_SAVED_REGS + 32
    .cfi_escape 0x10, 15, 2, 0x7f, CALL_AREA_SAVED_REGS + 40
    call    r11
    /* Only the thread pointer can be trusted here. */
    AREA_INTO(rax)
    mov     BYTE PTR [rax + CALL_AREA_SYSCALL_GATE], 0
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     r8, rsp
    mov     rsp, [rax + CALL_AREA_SAVED_SP]
    .cfi_restore_state
    pushfq
    pop     r9
    mov     rcx, rbx
    xor     rcx, [rax + CALL_AREA_PATTERN_REGS + 0]
    mov     rdx, rbp
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 8]
    or      rcx, rdx
    mov     rdx, r12
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 16]
    or      rcx, rdx
    mov     rdx, r13
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 24]
    or      rcx, rdx
    mov     rdx, r14
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 32]
    or      rcx, rdx
    mov     rdx, r15
    xor     rdx, rax
    or      rcx, rdx
    mov     rdx, r8
    xor     rdx, [rax + CALL_AREA_STACK_TOP]
    or      rcx, rdx
    mov     edx, r9d
    and     edx, CALL_RETURN_FLAGS
    or      rcx, rdx
    mov     edx, DWORD PTR [rax + CALL_AREA_REFUSED_CALL]
    or      rcx, rdx
    jnz     1f
    RESTORE_PRESERVED(rax)
    xor     eax, eax
    ret
1:  mov     [rax + CALL_AREA_AFTER_REGS + 0], rbx
    mov     [rax + CALL_AREA_AFTER_REGS + 8], rbp
    mov     [rax + CALL_AREA_AFTER_REGS + 16], r12
    mov     [rax + CALL_AREA_AFTER_REGS + 24], r13
    mov     [rax + CALL_AREA_AFTER_REGS + 32], r14
    mov     [rax + CALL_AREA_AFTER_REGS + 40], r15
    mov     [rax + CALL_AREA_AFTER_SP], r8
    mov     [rax + CALL_AREA_AFTER_FLAGS], r9
    RESTORE_PRESERVED(rax)
    CLEAR_RETURN_FLAGS
    mov     eax, CALL_OUTCOME_BROKE_CONVENTION
    ret
    .cfi_endproc
    .size OstravineCallCandidate, .-OstravineCallCandidate
    .size OstravineCallCandidateInState, .-OstravineCallCandidateInState

/* int OstravineRunLanded(CallArea* area, void (*work)(void*), void* argument):
   work runs on our own stack; a fault or a stall inside it lands below. */
    .globl OstravineRunLanded
    .type OstravineRunLanded, @function
    .p2align 4
OstravineRunLanded:
    .cfi_startproc
    mov     [rdi + CALL_AREA_SAVED_SP], rsp
    SAVE_PRESERVED(rdi)
    fnstcw  WORD PTR [rdi + CALL_AREA_CONTROL_WORD]
    stmxcsr DWORD PTR [rdi + CALL_AREA_MXCSR]
    mov     DWORD PTR [rdi + CALL_AREA_STATE], CALL_STATE_LANDED
    sub     rsp, 8
    .cfi_adjust_cfa_offset 8
    mov     rax, rsi
    mov     rdi, rdx
    call    rax
    add     rsp, 8
    .cfi_adjust_cfa_offset -8
    AREA_INTO(rax)
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    xor     eax, eax
    ret
    .cfi_endproc
    .size OstravineRunLanded, .-OstravineRunLanded

/* Entered from the fault handler; returns for the call it ended. */
    .globl OstravineLanding
    .type OstravineLanding, @function
    .p2align 4
OstravineLanding:
    .cfi_startproc
    AREA_INTO(rax)
    mov     BYTE PTR [rax + CALL_AREA_SYSCALL_GATE], 0
    mov     rsp, [rax + CALL_AREA_SAVED_SP]
    RESTORE_PRESERVED(rax)
    CLEAR_RETURN_FLAGS
    fninit
    fldcw   WORD PTR [rax + CALL_AREA_CONTROL_WORD]
    ldmxcsr DWORD PTR [rax + CALL_AREA_MXCSR]
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     eax, DWORD PTR [rax + CALL_AREA_OUTCOME]
    ret
    .cfi_endproc
    .size OstravineLanding, .-OstravineLanding

#elif defined(__x86_64__)

/* Win64: the area pointer in the thread's TLS slot, at a fixed offset in
   its thread environment block, which GS addresses. */
#define AREA_INTO(reg) \
    mov e##reg, DWORD PTR [rip + OstravineCallAreaTebOffset]; mov r##reg, QWORD PTR gs:[r##reg]

/* The callee keeps RBX, RBP, RDI, RSI, R12-R15 and XMM6-XMM15; the slots
   hold RBX RBP R12 R13 R14 R15 as on System V, then RDI and RSI. */
#define SAVE_PRESERVED(a) \
    mov [a + CALL_AREA_SAVED_REGS + 0], rbx; mov [a + CALL_AREA_SAVED_REGS + 8], rbp; \
    mov [a + CALL_AREA_SAVED_REGS + 16], r12; mov [a + CALL_AREA_SAVED_REGS + 24], r13; \
    mov [a + CALL_AREA_SAVED_REGS + 32], r14; mov [a + CALL_AREA_SAVED_REGS + 40], r15; \
    mov [a + CALL_AREA_SAVED_REGS + 48], rdi; mov [a + CALL_AREA_SAVED_REGS + 56], rsi; \
    movdqu [a + CALL_AREA_SAVED_XMM + 0], xmm6; movdqu [a + CALL_AREA_SAVED_XMM + 16], xmm7; \
    movdqu [a + CALL_AREA_SAVED_XMM + 32], xmm8; movdqu [a + CALL_AREA_SAVED_XMM + 48], xmm9; \
    movdqu [a + CALL_AREA_SAVED_XMM + 64], xmm10; movdqu [a + CALL_AREA_SAVED_XMM + 80], xmm11; \
    movdqu [a + CALL_AREA_SAVED_XMM + 96], xmm12; movdqu [a + CALL_AREA_SAVED_XMM + 112], xmm13; \
    movdqu [a + CALL_AREA_SAVED_XMM + 128], xmm14; movdqu [a + CALL_AREA_SAVED_XMM + 144], xmm15
#define RESTORE_PRESERVED(a) \
    mov rbx, [a + CALL_AREA_SAVED_REGS + 0]; mov rbp, [a + CALL_AREA_SAVED_REGS + 8]; \
    mov r12, [a + CALL_AREA_SAVED_REGS + 16]; mov r13, [a + CALL_AREA_SAVED_REGS + 24]; \
    mov r14, [a + CALL_AREA_SAVED_REGS + 32]; mov r15, [a + CALL_AREA_SAVED_REGS + 40]; \
    mov rdi, [a + CALL_AREA_SAVED_REGS + 48]; mov rsi, [a + CALL_AREA_SAVED_REGS + 56]; \
    movdqu xmm6, [a + CALL_AREA_SAVED_XMM + 0]; movdqu xmm7, [a + CALL_AREA_SAVED_XMM + 16]; \
    movdqu xmm8, [a + CALL_AREA_SAVED_XMM + 32]; movdqu xmm9, [a + CALL_AREA_SAVED_XMM + 48]; \
    movdqu xmm10, [a + CALL_AREA_SAVED_XMM + 64]; movdqu xmm11, [a + CALL_AREA_SAVED_XMM + 80]; \
    movdqu xmm12, [a + CALL_AREA_SAVED_XMM + 96]; movdqu xmm13, [a + CALL_AREA_SAVED_XMM + 112]; \
    movdqu xmm14, [a + CALL_AREA_SAVED_XMM + 128]; movdqu xmm15, [a + CALL_AREA_SAVED_XMM + 144]
/* R15 gets the area itself. */
#define LOAD_PATTERNS(a) \
    mov rbx, [a + CALL_AREA_PATTERN_REGS + 0]; mov rbp, [a + CALL_AREA_PATTERN_REGS + 8]; \
    mov r12, [a + CALL_AREA_PATTERN_REGS + 16]; mov r13, [a + CALL_AREA_PATTERN_REGS + 24]; \
    mov r14, [a + CALL_AREA_PATTERN_REGS + 32]; mov rdi, [a + CALL_AREA_PATTERN_REGS + 48]; \
    mov rsi, [a + CALL_AREA_PATTERN_REGS + 56]; \
    movdqu xmm6, [a + CALL_AREA_PATTERN_XMM + 0]; movdqu xmm7, [a + CALL_AREA_PATTERN_XMM + 16]; \
    movdqu xmm8, [a + CALL_AREA_PATTERN_XMM + 32]; movdqu xmm9, [a + CALL_AREA_PATTERN_XMM + 48]; \
    movdqu xmm10, [a + CALL_AREA_PATTERN_XMM + 64]; movdqu xmm11, [a + CALL_AREA_PATTERN_XMM + 80]; \
    movdqu xmm12, [a + CALL_AREA_PATTERN_XMM + 96]; movdqu xmm13, [a + CALL_AREA_PATTERN_XMM + 112]; \
    movdqu xmm14, [a + CALL_AREA_PATTERN_XMM + 128]; movdqu xmm15, [a + CALL_AREA_PATTERN_XMM + 144]
/* Ors into RCX whether XMMn differs from its pattern (k = n - 6). */
#define XMM_DIFFERS(n, k) \
    movdqu xmm0, [rax + CALL_AREA_PATTERN_XMM + 16 * k]; pcmpeqb xmm0, xmm##n; pmovmskb edx, xmm0; \
    xor edx, 0xFFFF; or rcx, rdx

/* int OstravineCallCandidate(CallArea* area, routine, x, y, z): RCX, RDX,
   R8, R9 and the stack. Windows unwinds the trampoline by its .seh data
   while it runs on our stack; nothing unwinds from the candidate's stack
   into it: a fault lands, and so does a compiled candidate's C++ exception,
   which the caller raises again (CALL_OUTCOME_THREW). */
    .globl OstravineCallCandidate
    .def OstravineCallCandidate; .scl 2; .type 32; .endef
    .globl OstravineCallCandidateInState
    .def OstravineCallCandidateInState; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc OstravineCallCandidate
OstravineCallCandidate:
    .seh_endprologue
    fnstcw  WORD PTR [rcx + CALL_AREA_CONTROL_WORD]
    stmxcsr DWORD PTR [rcx + CALL_AREA_MXCSR]
OstravineCallCandidateInState:
    mov     [rcx + CALL_AREA_SAVED_SP], rsp
    SAVE_PRESERVED(rcx)
    add     QWORD PTR [rcx + CALL_AREA_PROGRESS], 1
    mov     r11, rdx
    mov     r10, [rsp + 40]
    LOAD_PATTERNS(rcx)
    /* R15 holds the area at the call and must hold it again after. */
    mov     r15, rcx
    mov     DWORD PTR [rcx + CALL_AREA_STATE], CALL_STATE_IN_CANDIDATE
    mov     rsp, [rcx + CALL_AREA_STACK_TOP]
    mov     ARG_X, r8
    mov     ARG_Y, r9
    mov     ARG_Z, r10
    call    r11
    /* Only the thread environment block can be trusted here. */
    AREA_INTO(ax)
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     r8, rsp
    mov     rsp, [rax + CALL_AREA_SAVED_SP]
    pushfq
    pop     r9
    mov     rcx, rbx
    xor     rcx, [rax + CALL_AREA_PATTERN_REGS + 0]
    mov     rdx, rbp
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 8]
    or      rcx, rdx
    mov     rdx, r12
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 16]
    or      rcx, rdx
    mov     rdx, r13
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 24]
    or      rcx, rdx
    mov     rdx, r14
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 32]
    or      rcx, rdx
    mov     rdx, r15
    xor     rdx, rax
    or      rcx, rdx
    mov     rdx, rdi
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 48]
    or      rcx, rdx
    mov     rdx, rsi
    xor     rdx, [rax + CALL_AREA_PATTERN_REGS + 56]
    or      rcx, rdx
    XMM_DIFFERS(6, 0)
    XMM_DIFFERS(7, 1)
    XMM_DIFFERS(8, 2)
    XMM_DIFFERS(9, 3)
    XMM_DIFFERS(10, 4)
    XMM_DIFFERS(11, 5)
    XMM_DIFFERS(12, 6)
    XMM_DIFFERS(13, 7)
    XMM_DIFFERS(14, 8)
    XMM_DIFFERS(15, 9)
    mov     rdx, r8
    xor     rdx, [rax + CALL_AREA_STACK_TOP]
    or      rcx, rdx
    mov     edx, r9d
    and     edx, CALL_RETURN_FLAGS
    or      rcx, rdx
    jnz     1f
    RESTORE_PRESERVED(rax)
    xor     eax, eax
    ret
1:  mov     [rax + CALL_AREA_AFTER_REGS + 0], rbx
    mov     [rax + CALL_AREA_AFTER_REGS + 8], rbp
    mov     [rax + CALL_AREA_AFTER_REGS + 16], r12
    mov     [rax + CALL_AREA_AFTER_REGS + 24], r13
    mov     [rax + CALL_AREA_AFTER_REGS + 32], r14
    mov     [rax + CALL_AREA_AFTER_REGS + 40], r15
    mov     [rax + CALL_AREA_AFTER_REGS + 48], rdi
    mov     [rax + CALL_AREA_AFTER_REGS + 56], rsi
    movdqu  [rax + CALL_AREA_AFTER_XMM + 0], xmm6
    movdqu  [rax + CALL_AREA_AFTER_XMM + 16], xmm7
    movdqu  [rax + CALL_AREA_AFTER_XMM + 32], xmm8
    movdqu  [rax + CALL_AREA_AFTER_XMM + 48], xmm9
    movdqu  [rax + CALL_AREA_AFTER_XMM + 64], xmm10
    movdqu  [rax + CALL_AREA_AFTER_XMM + 80], xmm11
    movdqu  [rax + CALL_AREA_AFTER_XMM + 96], xmm12
    movdqu  [rax + CALL_AREA_AFTER_XMM + 112], xmm13
    movdqu  [rax + CALL_AREA_AFTER_XMM + 128], xmm14
    movdqu  [rax + CALL_AREA_AFTER_XMM + 144], xmm15
    mov     [rax + CALL_AREA_AFTER_SP], r8
    mov     [rax + CALL_AREA_AFTER_FLAGS], r9
    RESTORE_PRESERVED(rax)
    CLEAR_RETURN_FLAGS
    mov     eax, CALL_OUTCOME_BROKE_CONVENTION
    ret
    .seh_endproc

/* int OstravineRunLanded(CallArea* area, void (*work)(void*), void* argument) */
    .globl OstravineRunLanded
    .def OstravineRunLanded; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc OstravineRunLanded
OstravineRunLanded:
    mov     [rcx + CALL_AREA_SAVED_SP], rsp
    SAVE_PRESERVED(rcx)
    fnstcw  WORD PTR [rcx + CALL_AREA_CONTROL_WORD]
    stmxcsr DWORD PTR [rcx + CALL_AREA_MXCSR]
    mov     DWORD PTR [rcx + CALL_AREA_STATE], CALL_STATE_LANDED
    /* The callee's home area, and RSP on a 16-byte boundary at the call. */
    sub     rsp, 40
    .seh_stackalloc 40
    .seh_endprologue
    mov     rax, rdx
    mov     rcx, r8
    call    rax
    add     rsp, 40
    AREA_INTO(ax)
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    xor     eax, eax
    ret
    .seh_endproc

/* Entered from the exception handler or the watcher; returns for the call
   it ended. */
    .globl OstravineLanding
    .def OstravineLanding; .scl 2; .type 32; .endef
    .p2align 4
    .seh_proc OstravineLanding
OstravineLanding:
    .seh_endprologue
    AREA_INTO(ax)
    mov     rsp, [rax + CALL_AREA_SAVED_SP]
    RESTORE_PRESERVED(rax)
    CLEAR_RETURN_FLAGS
    fninit
    fldcw   WORD PTR [rax + CALL_AREA_CONTROL_WORD]
    ldmxcsr DWORD PTR [rax + CALL_AREA_MXCSR]
    mov     DWORD PTR [rax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     eax, DWORD PTR [rax + CALL_AREA_OUTCOME]
    ret
    .seh_endproc

#else /* i386 */

/* The area pointer at its fixed offset from the thread pointer (the
   program's own TLS block), found without the stack or EBX: the candidate
   may have left either anywhere. */
#if defined(_WIN32)
/* Windows: the area pointer in the thread's TLS slot, at a fixed offset in
   its thread environment block, which FS addresses. */
#define AREA_INTO(reg) \
    mov reg, DWORD PTR [_OstravineCallAreaTebOffset]; mov reg, DWORD PTR fs:[reg]
#else
#define AREA_INTO(reg) \
    mov reg, DWORD PTR gs:0; mov reg, DWORD PTR [reg + OstravineCallArea@NTPOFF]
#endif
#define SYM(name) KERNEL_SYMBOL(name)

#define SAVE_PRESERVED(a) \
    mov [a + CALL_AREA_SAVED_REGS + 0], ebx; mov [a + CALL_AREA_SAVED_REGS + 8], esi; \
    mov [a + CALL_AREA_SAVED_REGS + 16], edi; mov [a + CALL_AREA_SAVED_REGS + 24], ebp
#define RESTORE_PRESERVED(a) \
    mov ebx, [a + CALL_AREA_SAVED_REGS + 0]; mov esi, [a + CALL_AREA_SAVED_REGS + 8]; \
    mov edi, [a + CALL_AREA_SAVED_REGS + 16]; mov ebp, [a + CALL_AREA_SAVED_REGS + 24]
/* EDI gets the area itself. */
#define LOAD_PATTERNS(a) \
    mov ebx, [a + CALL_AREA_PATTERN_REGS + 0]; mov esi, [a + CALL_AREA_PATTERN_REGS + 8]; \
    mov ebp, [a + CALL_AREA_PATTERN_REGS + 24]

/* int OstravineCallCandidate(CallArea* area, routine, x, y, z), arguments
   on the stack; the InState entry as on x86-64. */
    .globl SYM(OstravineCallCandidate)
    KERNEL_FUNCTION_TYPE(OstravineCallCandidate)
    .globl SYM(OstravineCallCandidateInState)
    KERNEL_FUNCTION_TYPE(OstravineCallCandidateInState)
    .p2align 4
SYM(OstravineCallCandidate):
    .cfi_startproc
    mov     eax, [esp + 4]
    fnstcw  WORD PTR [eax + CALL_AREA_CONTROL_WORD]
    cmp     DWORD PTR [eax + CALL_AREA_HAS_MXCSR], 0
    je      SYM(OstravineCallCandidateInState)
    stmxcsr DWORD PTR [eax + CALL_AREA_MXCSR]
SYM(OstravineCallCandidateInState):
    mov     eax, [esp + 4]
    mov     [eax + CALL_AREA_SAVED_SP], esp
    SAVE_PRESERVED(eax)
    LOAD_PATTERNS(eax)
    add     DWORD PTR [eax + CALL_AREA_PROGRESS], 1
    adc     DWORD PTR [eax + CALL_AREA_PROGRESS + 4], 0
    mov     ecx, [esp + 8]
    mov     [eax + CALL_AREA_ROUTINE], ecx
    mov     edx, [esp + 16]
    mov     ecx, [esp + 20]
    /* EDI holds the area at the call and must hold it again after. */
    mov     edi, eax
    mov     eax, [esp + 12]
    mov     DWORD PTR [edi + CALL_AREA_STATE], CALL_STATE_IN_CANDIDATE
    mov     BYTE PTR [edi + CALL_AREA_SYSCALL_GATE], 1
    mov     esp, [edi + CALL_AREA_STACK_TOP]
    .cfi_remember_state
    .cfi_escape 0x0f, 5, 0x77, CALL_AREA_SAVED_SP, 0x06, 0x23, 4
    .cfi_escape 0x10, 3, 2, 0x77, CALL_AREA_SAVED_REGS + 0
    .cfi_escape 0x10, 6, 2, 0x77, CALL_AREA_SAVED_REGS + 8
    .cfi_escape 0x10, 7, 2, 0x77, CALL_AREA_SAVED_REGS + 16
    .cfi_escape 0x10, 5, 2, 0x77, CALL_AREA_SAVED_REGS + 24
    call    DWORD PTR [edi + CALL_AREA_ROUTINE]
    AREA_INTO(eax)
    mov     BYTE PTR [eax + CALL_AREA_SYSCALL_GATE], 0
    mov     DWORD PTR [eax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     [eax + CALL_AREA_AFTER_SP], esp
    mov     esp, [eax + CALL_AREA_SAVED_SP]
    .cfi_restore_state
    pushfd
    pop     DWORD PTR [eax + CALL_AREA_AFTER_FLAGS]
    mov     ecx, ebx
    xor     ecx, [eax + CALL_AREA_PATTERN_REGS + 0]
    mov     edx, esi
    xor     edx, [eax + CALL_AREA_PATTERN_REGS + 8]
    or      ecx, edx
    mov     edx, edi
    xor     edx, eax
    or      ecx, edx
    mov     edx, ebp
    xor     edx, [eax + CALL_AREA_PATTERN_REGS + 24]
    or      ecx, edx
    mov     edx, [eax + CALL_AREA_AFTER_SP]
    xor     edx, [eax + CALL_AREA_STACK_TOP]
    or      ecx, edx
    mov     edx, [eax + CALL_AREA_AFTER_FLAGS]
    and     edx, CALL_RETURN_FLAGS
    or      ecx, edx
    or      ecx, [eax + CALL_AREA_REFUSED_CALL]
    jnz     1f
    RESTORE_PRESERVED(eax)
    xor     eax, eax
    ret
1:  mov     [eax + CALL_AREA_AFTER_REGS + 0], ebx
    mov     [eax + CALL_AREA_AFTER_REGS + 8], esi
    mov     [eax + CALL_AREA_AFTER_REGS + 16], edi
    mov     [eax + CALL_AREA_AFTER_REGS + 24], ebp
    RESTORE_PRESERVED(eax)
    CLEAR_RETURN_FLAGS
    mov     eax, CALL_OUTCOME_BROKE_CONVENTION
    ret
    .cfi_endproc
    KERNEL_FUNCTION_SIZE(OstravineCallCandidate)
    KERNEL_FUNCTION_SIZE(OstravineCallCandidateInState)

/* int OstravineRunLanded(CallArea* area, void (*work)(void*), void* argument) */
    .globl SYM(OstravineRunLanded)
    KERNEL_FUNCTION_TYPE(OstravineRunLanded)
    .p2align 4
SYM(OstravineRunLanded):
    .cfi_startproc
    mov     eax, [esp + 4]
    mov     [eax + CALL_AREA_SAVED_SP], esp
    SAVE_PRESERVED(eax)
    fnstcw  WORD PTR [eax + CALL_AREA_CONTROL_WORD]
    cmp     DWORD PTR [eax + CALL_AREA_HAS_MXCSR], 0
    je      2f
    stmxcsr DWORD PTR [eax + CALL_AREA_MXCSR]
2:  mov     DWORD PTR [eax + CALL_AREA_STATE], CALL_STATE_LANDED
    mov     ecx, [esp + 8]
    mov     edx, [esp + 12]
    /* 16-byte alignment at the call: entry left ESP 4 short of a boundary. */
    sub     esp, 8
    .cfi_adjust_cfa_offset 8
    push    edx
    .cfi_adjust_cfa_offset 4
    call    ecx
    add     esp, 12
    .cfi_adjust_cfa_offset -12
    AREA_INTO(eax)
    mov     DWORD PTR [eax + CALL_AREA_STATE], CALL_STATE_IDLE
    xor     eax, eax
    ret
    .cfi_endproc
    KERNEL_FUNCTION_SIZE(OstravineRunLanded)

    .globl SYM(OstravineLanding)
    KERNEL_FUNCTION_TYPE(OstravineLanding)
    .p2align 4
SYM(OstravineLanding):
    .cfi_startproc
    AREA_INTO(eax)
    mov     BYTE PTR [eax + CALL_AREA_SYSCALL_GATE], 0
    mov     esp, [eax + CALL_AREA_SAVED_SP]
    RESTORE_PRESERVED(eax)
    CLEAR_RETURN_FLAGS
    fninit
    fldcw   WORD PTR [eax + CALL_AREA_CONTROL_WORD]
    cmp     DWORD PTR [eax + CALL_AREA_HAS_MXCSR], 0
    je      2f
    ldmxcsr DWORD PTR [eax + CALL_AREA_MXCSR]
2:  mov     DWORD PTR [eax + CALL_AREA_STATE], CALL_STATE_IDLE
    mov     eax, DWORD PTR [eax + CALL_AREA_OUTCOME]
    ret
    .cfi_endproc
    KERNEL_FUNCTION_SIZE(OstravineLanding)

#endif
