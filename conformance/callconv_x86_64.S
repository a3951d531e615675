/* SPDX-License-Identifier: Apache-2.0 */
/* callconv_x86_64.S -- the calling-convention trampoline of callconv.h, SysV x86-64. */
#include "callconv.h"

#if defined(__x86_64__)

        .text
        .globl  zunmxml_cc_call
        .hidden zunmxml_cc_call
        .type   zunmxml_cc_call, @function
zunmxml_cc_call:
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $8, %rsp                        /* rsp 16-aligned at the call */
        leaq    cc_state(%rip), %r11
        movq    %rdi, (%r11)
        movq    CC_FUNCTION(%rdi), %rax
        movq    %rax, 16(%r11)
        /* The guard area, then the stack arguments below it. */
        movq    CC_GUARD_PATTERN(%rdi), %rax
        subq    $(CC_GUARD_WORDS * 8), %rsp
        movq    %rsp, %rdx
        movl    $CC_GUARD_WORDS, %ecx
1:      movq    %rax, (%rdx)
        addq    $8, %rdx
        decl    %ecx
        jnz     1b
        subq    $(CC_STACK_ARGS * 8), %rsp
        movq    %rsp, 8(%r11)
        /* Below rsp, where the callee's frame will be: its pattern, written
         * while rsp lies below it (memory below rsp is no one's to write). */
        movq    CC_BELOW_PATTERN(%rdi), %rax
        subq    $(CC_BELOW_WORDS * 8), %rsp
        movq    %rsp, %rdx
        movl    $CC_BELOW_WORDS, %ecx
4:      movq    %rax, (%rdx)
        addq    $8, %rdx
        decl    %ecx
        jnz     4b
        addq    $(CC_BELOW_WORDS * 8), %rsp
        movq    CC_STACK+0(%rdi), %rax
        movq    %rax, 0(%rsp)
        movq    CC_STACK+8(%rdi), %rax
        movq    %rax, 8(%rsp)
        movq    CC_STACK+16(%rdi), %rax
        movq    %rax, 16(%rsp)
        movq    CC_STACK+24(%rdi), %rax
        movq    %rax, 24(%rsp)
        movsd   CC_FP_ARG_REGS+0(%rdi), %xmm0
        movsd   CC_FP_ARG_REGS+8(%rdi), %xmm1
        movsd   CC_FP_ARG_REGS+16(%rdi), %xmm2
        movsd   CC_FP_ARG_REGS+24(%rdi), %xmm3
        movsd   CC_FP_ARG_REGS+32(%rdi), %xmm4
        movsd   CC_FP_ARG_REGS+40(%rdi), %xmm5
        movsd   CC_FP_ARG_REGS+48(%rdi), %xmm6
        movsd   CC_FP_ARG_REGS+56(%rdi), %xmm7
        movq    CC_SAVED_REGS+0(%rdi), %rbx
        movq    CC_SAVED_REGS+8(%rdi), %rbp
        movq    CC_SAVED_REGS+16(%rdi), %r12
        movq    CC_SAVED_REGS+24(%rdi), %r13
        movq    CC_SAVED_REGS+32(%rdi), %r14
        movq    CC_SAVED_REGS+40(%rdi), %r15
        movq    CC_SCRATCH_REGS+0(%rdi), %rax
        movq    CC_SCRATCH_REGS+8(%rdi), %r10
        movq    CC_SCRATCH_REGS+16(%rdi), %r11
        movq    CC_ARGS+8(%rdi), %rsi
        movq    CC_ARGS+16(%rdi), %rdx
        movq    CC_ARGS+24(%rdi), %rcx
        movq    CC_ARGS+32(%rdi), %r8
        movq    CC_ARGS+40(%rdi), %r9
        movq    CC_ARGS+0(%rdi), %rdi
        call    *cc_state+16(%rip)
        leaq    cc_state(%rip), %r11
        movq    (%r11), %rdi
        movq    %rax, CC_RESULT(%rdi)
        xorl    %ecx, %ecx
        cmpq    8(%r11), %rsp
        setne   %cl
        movq    %rcx, CC_SP_CHANGED(%rdi)
        movq    8(%r11), %rsp
        movq    %rbx, CC_SAVED_REGS+0(%rdi)
        movq    %rbp, CC_SAVED_REGS+8(%rdi)
        movq    %r12, CC_SAVED_REGS+16(%rdi)
        movq    %r13, CC_SAVED_REGS+24(%rdi)
        movq    %r14, CC_SAVED_REGS+32(%rdi)
        movq    %r15, CC_SAVED_REGS+40(%rdi)
        movq    CC_GUARD_PATTERN(%rdi), %rax
        leaq    (CC_STACK_ARGS * 8)(%rsp), %rdx
        movl    $CC_GUARD_WORDS, %ecx
        xorl    %r8d, %r8d
2:      cmpq    %rax, (%rdx)
        je      3f
        incq    %r8
3:      addq    $8, %rdx
        decl    %ecx
        jnz     2b
        movq    %r8, CC_GUARD_CHANGED(%rdi)
        addq    $(CC_GUARD_WORDS * 8 + CC_STACK_ARGS * 8 + 8), %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .size   zunmxml_cc_call, .-zunmxml_cc_call

        .local  cc_state
        .comm   cc_state, 24, 8                 /* the call, sp at the call, the function */
#endif

        /* No executable stack, on every ABI. */
        .section .note.GNU-stack, "", %progbits
