/*
 * Interrupt handlers for Ctrl-C (INT 23h), Ctrl-Break (INT 1Bh) and DOS
 * critical errors (INT 24h). They run on whatever stack and segments were in
 * use when DOS or the BIOS raised them, so they touch nothing but one byte
 * through CS and the register DOS reads back.
 */
    .code16
    .text

/* Ctrl-C and Ctrl-Break only note the request: the tool stops where it can
 * stop without harm. IRET tells DOS to go on with the call it was in. */
    .globl dos_break_handler
dos_break_handler:
    movb    $1, %cs:dos_break_seen
    iret

/* A critical error (drive not ready, write protected, disk full) fails the
 * DOS call (AL = 3), so the tool sees an ordinary error instead of a prompt
 * in the middle of a flash. */
    .globl dos_critical_handler
dos_critical_handler:
    movb    $3, %al
    iret

    .data
    .globl dos_break_seen
dos_break_seen:
    .byte   0

    .section .note.GNU-stack, "", @progbits
