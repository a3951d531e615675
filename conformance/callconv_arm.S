/* SPDX-License-Identifier: Apache-2.0 */
/*
 * callconv_arm.S -- the calling-convention trampoline of callconv.h, AAPCS:
 * r4-r11 and sp kept by the callee, and with the VFP variant d8-d15 too.
 * ARM state, which every ARMv7-A core runs; the callee may be Thumb (blx).
 */
#include "callconv.h"

#if defined(__arm__)

        .syntax unified
        .arm
        .text
        .globl  zunmxml_cc_call
        .hidden zunmxml_cc_call
        .type   zunmxml_cc_call, %function
zunmxml_cc_call:
        push    {r3-r11, lr}                    @ ten words: sp stays 8-aligned
#if defined(__ARM_PCS_VFP)
        vpush   {d8-d15}
#endif
        ldr     r1, .Lstate_1
.Lpc_1: add     r1, pc, r1
        str     r0, [r1]
        @ The guard area, then the stack arguments below it.
        ldr     r2, [r0, #CC_GUARD_PATTERN]
        sub     sp, sp, #(CC_GUARD_WORDS * 4)
        mov     r3, sp
        mov     r12, #CC_GUARD_WORDS
1:      str     r2, [r3], #4
        subs    r12, r12, #1
        bne     1b
        sub     sp, sp, #(CC_STACK_ARGS * 4)
        str     sp, [r1, #4]
        @ Below sp, where the callee's frame will be: its pattern, written
        @ while sp lies below it (memory below sp is no one's to write).
        ldr     r2, [r0, #CC_BELOW_PATTERN]
        sub     sp, sp, #(CC_BELOW_WORDS * 4)
        mov     r3, sp
        mov     r12, #CC_BELOW_WORDS
3:      str     r2, [r3], #4
        subs    r12, r12, #1
        bne     3b
        add     sp, sp, #(CC_BELOW_WORDS * 4)
        ldr     r2, [r0, #CC_STACK + 0]
        ldr     r3, [r0, #CC_STACK + 4]
        str     r2, [sp, #0]
        str     r3, [sp, #4]
        ldr     r2, [r0, #CC_STACK + 8]
        ldr     r3, [r0, #CC_STACK + 12]
        str     r2, [sp, #8]
        str     r3, [sp, #12]
#if defined(__ARM_PCS_VFP)
        add     r2, r0, #CC_FP_ARG_REGS
        vldmia  r2, {d0-d7}
        add     r2, r0, #CC_FP_SAVED_REGS
        vldmia  r2, {d8-d15}
#endif
        add     r2, r0, #CC_SAVED_REGS
        ldmia   r2, {r4-r11}
        ldr     lr, [r0, #CC_FUNCTION]
        ldr     r12, [r0, #CC_SCRATCH_REGS]
        ldr     r1, [r0, #CC_ARGS + 4]
        ldr     r2, [r0, #CC_ARGS + 8]
        ldr     r3, [r0, #CC_ARGS + 12]
        ldr     r0, [r0, #CC_ARGS + 0]
        blx     lr
        ldr     r12, .Lstate_2
.Lpc_2: add     r12, pc, r12
        ldr     r1, [r12]
        str     r0, [r1, #CC_RESULT]
        ldr     r2, [r12, #4]
        subs    r3, sp, r2
        movne   r3, #1
        str     r3, [r1, #CC_SP_CHANGED]
        mov     sp, r2
        add     r2, r1, #CC_SAVED_REGS
        stmia   r2, {r4-r11}
#if defined(__ARM_PCS_VFP)
        add     r2, r1, #CC_FP_SAVED_REGS
        vstmia  r2, {d8-d15}
#endif
        ldr     r2, [r1, #CC_GUARD_PATTERN]
        add     r3, sp, #(CC_STACK_ARGS * 4)
        mov     r12, #CC_GUARD_WORDS
        mov     r0, #0
2:      ldr     lr, [r3], #4
        cmp     lr, r2
        addne   r0, r0, #1
        subs    r12, r12, #1
        bne     2b
        str     r0, [r1, #CC_GUARD_CHANGED]
        add     sp, sp, #(CC_GUARD_WORDS * 4 + CC_STACK_ARGS * 4)
#if defined(__ARM_PCS_VFP)
        vpop    {d8-d15}
#endif
        pop     {r3-r11, pc}
.Lstate_1:
        .word   cc_state - (.Lpc_1 + 8)
.Lstate_2:
        .word   cc_state - (.Lpc_2 + 8)
        .size   zunmxml_cc_call, .-zunmxml_cc_call

/*
 * int zunmxml_fail_leaving_flags(int which): -1, with the condition flags
 * "le" (which 0) or "gt" (else), as a failing formatter of the platform may
 * leave them: code that branches on flags a call left behind takes one
 * way or the other.
 */
        .globl  zunmxml_fail_leaving_flags
        .hidden zunmxml_fail_leaving_flags
        .type   zunmxml_fail_leaving_flags, %function
zunmxml_fail_leaving_flags:
        cmp     r0, #0
        mvn     r0, #0                          @ ARM state: the flags stay
        bx      lr
        .size   zunmxml_fail_leaving_flags, .-zunmxml_fail_leaving_flags

        .local  cc_state
        .comm   cc_state, 8, 4                  @ the call, sp at the call
#endif

        /* No executable stack, on every ABI. */
        .section .note.GNU-stack, "", %progbits
