/*
 * Start-up of a tiny-model .COM: DOS loads the file at CS:0100 with
 * CS = DS = ES = SS and the PSP at offset 0. Code built with -m16 addresses
 * its stack through ESP, so ESP's upper half must be zero; it expects the BSS
 * cleared and the direction flag clear, as a C start-up leaves them.
 *
 * Two refusals come before anything is touched, each one line on standard
 * error and the program's failure status (dos_fail_status, set for each
 * program when it is linked: usbkeys' 1 means "keyboard disabled").
 */
    .code16
    .section .text.start, "ax"
    .globl _start
_start:
    cld
    /* DOS 3.1 or later, the oldest the programs are made for. AL is the
     * major version, AH the minor (3.10 is AH = 10); DOS 1 leaves AL = 0. */
    movw    $0x3000, %ax
    int     $0x21
    cmpb    $3, %al
    jb      .Lold_dos
    ja      .Lversion_ok
    cmpb    $10, %ah
    jb      .Lold_dos
.Lversion_ok:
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
    movw    $.Lno_memory_text_end - .Lno_memory_text, %cx
    movw    $.Lno_memory_text, %dx
    jmp     .Lrefuse

/* DOS 1 has neither standard error nor an exit status: its one line goes
 * through 09h and the program ends through INT 20h. */
.Lold_dos:
    cmpb    $2, %al
    jae     .Ldos2
    movb    $0x09, %ah
    movw    $.Lold_dos_text, %dx
    int     $0x21
    int     $0x20
.Ldos2:
    movw    $.Lold_dos_text_end - .Lold_dos_text, %cx
    movw    $.Lold_dos_text, %dx

.Lrefuse:                           /* CX bytes at DX to standard error */
    movw    $0x4000, %ax
    movw    $2, %bx
    int     $0x21
    movw    $(0x4C00 + dos_fail_status), %ax
    int     $0x21

.Lno_memory_text:
    .ascii  "Not enough memory: this program needs 64 KB of free memory\r\n"
.Lno_memory_text_end:
.Lold_dos_text:
    .ascii  "Wrong DOS version: this program needs DOS 3.1 or later\r\n"
.Lold_dos_text_end:
    .ascii  "$"

    .section .note.GNU-stack, "", @progbits
