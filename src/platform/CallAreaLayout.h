/* Byte offsets in the per-thread call area, shared by the trampoline's
   assembly and the C++ that reads what it left. Every slot is 8 bytes on
   both ABIs; the i386 code writes the low 4 and the high 4 stay zero. */
#pragma once

#define CALL_AREA_SAVED_SP 0       /* our stack pointer at entry */
#define CALL_AREA_SAVED_REGS 8     /* eight slots: RBX RBP R12 R13 R14 R15 (RDI RSI on Win64), or EBX ESI EDI EBP */
#define CALL_AREA_AFTER_REGS 72    /* the same registers as the candidate returned them */
#define CALL_AREA_AFTER_SP 136     /* the stack pointer it returned with */
#define CALL_AREA_AFTER_FLAGS 144  /* the flags it returned with */
#define CALL_AREA_STACK_TOP 152    /* stack pointer at the call, and again after the return */
#define CALL_AREA_STATE 160        /* 4 bytes: CALL_STATE_* */
#define CALL_AREA_OUTCOME 164      /* 4 bytes: CALL_OUTCOME_* that the landing returns */
#define CALL_AREA_CONTROL_WORD 168 /* 2 bytes: x87 control word at entry */
#define CALL_AREA_MXCSR 172        /* 4 bytes: MXCSR at entry */
#define CALL_AREA_HAS_MXCSR 176    /* 4 bytes: nonzero when the processor has MXCSR */
#define CALL_AREA_PROGRESS 184     /* counts calls and passes, for the watchdog */
#define CALL_AREA_SYSCALL_GATE 192 /* 1 byte: 1 while a candidate runs, when its system calls are refused */
#define CALL_AREA_REFUSED_CALL 196 /* 4 bytes: nonzero once a system call of the candidate was refused */
#define CALL_AREA_ROUTINE 200      /* the routine being called */
#define CALL_AREA_SAVED_XMM 208    /* Win64 keeps XMM6-XMM15 for its caller: 160 bytes */
#define CALL_AREA_AFTER_XMM 368    /* and as the candidate returned them */
#define CALL_AREA_PATTERN_REGS 528 /* what the preserved registers hold at the call: eight slots as SAVED_REGS */
#define CALL_AREA_PATTERN_XMM 592  /* and XMM6-XMM15 on Win64: 160 bytes */
#define CALL_AREA_ASM_BYTES 752

/* Win64 gives every callee 32 bytes above its return address of its own
   (the home area of its register arguments); the guard page above the
   candidate's stack lies right above them, elsewhere right above the
   return address. */
#if defined(__x86_64__) && defined(_WIN32)
#define CALL_AREA_HOME_BYTES 32
#else
#define CALL_AREA_HOME_BYTES 0
#endif

/* The flags a candidate must return clear: DF (string instructions run
   backwards), NT (a task return on the next IRET) and AC (every unaligned
   access of ours faults). TF traps before it could be returned. */
#define FLAG_TF 0x100
#define FLAG_DF 0x400
#define FLAG_NT 0x4000
#define FLAG_AC 0x40000
#define CALL_RETURN_FLAGS (FLAG_DF | FLAG_NT | FLAG_AC)

#define CALL_STATE_IDLE 0
#define CALL_STATE_IN_CANDIDATE 1
#define CALL_STATE_LANDED 2

#define CALL_OUTCOME_RETURNED 0
#define CALL_OUTCOME_BROKE_CONVENTION 1
#define CALL_OUTCOME_FAULT 2
#define CALL_OUTCOME_NO_RETURN 3
#define CALL_OUTCOME_THREW 4 /* Win64: a C++ exception left a compiled candidate */
