/* SPDX-License-Identifier: Apache-2.0 */
/*
 * callconv.h -- a call made through a trampoline that sets every register
 * the calling convention leaves to the callee, and checks on the return that
 * what the callee must keep was kept, in the manner of FFmpeg's and dav1d's
 * checkasm.  The trampoline (callconv_ABI.S) reads the call from a struct
 * cc_call, whose layout this header gives to C and to the assembler alike:
 *
 *   in:  the function, its integer-register and stack arguments, the values
 *        of the scratch registers, the callee-saved registers and (armhf)
 *        d0-d15, the pattern of a guard area above the arguments, in the
 *        caller's frame, and the pattern the stack below sp is filled with,
 *        where the callee's locals will be;
 *   out: the result, the callee-saved registers as they came back, the
 *        words of the guard area that changed, and whether sp moved.
 *
 * One call at a time: the trampoline keeps the call in a static.
 */
#ifndef ZUNMXML_CONFORMANCE_CALLCONV_H
#define ZUNMXML_CONFORMANCE_CALLCONV_H

#define CC_GUARD_WORDS 256
#define CC_BELOW_WORDS 512 /* poisoned below sp: the callee's frame-to-be */
#define CC_STACK_ARGS 4

#if defined(__x86_64__)
#define CC_WORD 8
#define CC_INT_ARGS 6  /* rdi rsi rdx rcx r8 r9 */
#define CC_SCRATCH 3   /* rax (al: vector registers of a variadic call), r10, r11 */
#define CC_SAVED 6     /* rbx rbp r12 r13 r14 r15 */
#define CC_FP_ARGS 8   /* xmm0-xmm7 */
#define CC_FP_SAVED 0
#define CC_SUPPORTED 1
#elif defined(__arm__)
#define CC_WORD 4
#define CC_INT_ARGS 4  /* r0-r3 */
#define CC_SCRATCH 1   /* r12 */
#define CC_SAVED 8     /* r4-r11 */
#if defined(__ARM_PCS_VFP)
#define CC_FP_ARGS 8   /* d0-d7 */
#define CC_FP_SAVED 8  /* d8-d15 */
#else
#define CC_FP_ARGS 0
#define CC_FP_SAVED 0
#endif
#define CC_SUPPORTED 1
#else
#define CC_SUPPORTED 0
#endif

#if CC_SUPPORTED
/* Byte offsets of struct cc_call's members. */
#define CC_FUNCTION 0
#define CC_ARGS (CC_FUNCTION + CC_WORD)
#define CC_STACK (CC_ARGS + CC_INT_ARGS * CC_WORD)
#define CC_SCRATCH_REGS (CC_STACK + CC_STACK_ARGS * CC_WORD)
#define CC_SAVED_REGS (CC_SCRATCH_REGS + CC_SCRATCH * CC_WORD)
#define CC_RESULT (CC_SAVED_REGS + CC_SAVED * CC_WORD)
#define CC_GUARD_CHANGED (CC_RESULT + CC_WORD)
#define CC_SP_CHANGED (CC_GUARD_CHANGED + CC_WORD)
#define CC_GUARD_PATTERN (CC_SP_CHANGED + CC_WORD)
#define CC_FP_ARG_REGS (CC_GUARD_PATTERN + CC_WORD) /* a multiple of 8 on both */
#define CC_FP_SAVED_REGS (CC_FP_ARG_REGS + 8 * 8)
#define CC_BELOW_PATTERN (CC_FP_SAVED_REGS + 8 * 8)
#endif

#ifndef __ASSEMBLER__
#include <stdint.h>

struct cc_call {
  uintptr_t function;
  uintptr_t args[CC_SUPPORTED ? CC_INT_ARGS : 1];
  uintptr_t stack[CC_STACK_ARGS];
  uintptr_t scratch[CC_SUPPORTED ? CC_SCRATCH : 1];
  uintptr_t saved[CC_SUPPORTED ? CC_SAVED : 1];
  uintptr_t result;
  uintptr_t guard_changed;
  uintptr_t sp_changed;
  uintptr_t guard_pattern;
  double fp_args[8];
  double fp_saved[8];
  uintptr_t below_pattern; /* what the callee finds in a local it never set */
};

#if CC_SUPPORTED
/* Makes the call; the struct then holds what came back. */
void zunmxml_cc_call(struct cc_call *call);
#endif
#endif

#endif /* ZUNMXML_CONFORMANCE_CALLCONV_H */
