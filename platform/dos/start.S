/*
 * Start-up of a tiny-model .COM: DOS loads the file at CS:0100 with
 * CS = DS = ES = SS and the PSP at offset 0. Code built with -m16 addresses
 * its stack through ESP, so ESP's upper half must be zero; it expects the BSS
 * cleared and the direction flag clear, as a C start-up leaves them.
 */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    /* The whole 64 KB segment must be ours: DOS gives a .COM the largest free
     * block, which can be smaller when memory is short. PSP:02 holds the
     * segment just past it. */
    movw    %cs, %ax
    movw    0x02, %bx
    subw    %ax, %bx
    cmpw    $0x1000, %bx
    jb      .Lno_memory
    cli
    xorl    %esp, %esp
    movw    $0xFFFC, %sp
    sti
    movw    $__bss_start, %di
    movw    $__bss_end, %cx
    subw    %di, %cx
    xorb    %al, %al
    rep stosb
    calll   dos_start               /* does not return */
    hlt

.Lno_memory:
    movw    $0x4000, %ax            /* write to standard error */
    movw    $2, %bx
    movw    $.Lno_memory_text_end - .Lno_memory_text, %cx
    movw    $.Lno_memory_text, %dx
    int     $0x21
    movw    $0x4C01, %ax
    int     $0x21

.Lno_memory_text:
    .ascii  "Not enough memory: this program needs 64 KB of free memory\r\n"
.Lno_memory_text_end:

    .section .note.GNU-stack, "", @progbits
