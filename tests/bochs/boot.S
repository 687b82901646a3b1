/*
 * The boot sector of the flat-entry probe's disk: the BIOS loads it at
 * 0000:7C00 and jumps to it with the boot drive in DL. It reads the probe
 * from the sectors that follow it on the first track into PROBE_SEGMENT at
 * offset 0x100, sets up the segment registers the way DOS starts a .COM
 * program (CS = DS = ES = SS, stack at the top of the segment) and jumps to
 * it. The probe's segment is not a multiple of 64 KiB, so the flat entry has
 * to complete every byte of its descriptor bases.
 *
 * Everything it says goes to port 0xE9, which the emulator copies to its
 * standard output.
 */
    .code16
    .section .boot, "ax"
    .globl boot_start
boot_start:
    cli
    xorw    %ax, %ax
    movw    %ax, %ds
    movw    %ax, %ss
    movw    $0x7C00, %sp
    sti

    movw    $3, %di                 /* a floppy read may fail while the motor spins up */
.Lread:
    movw    $PROBE_SEGMENT, %ax
    movw    %ax, %es
    movw    $0x100, %bx
    movb    $0x02, %ah              /* read sectors */
    movb    $probe_sectors, %al
    movw    $0x0002, %cx            /* cylinder 0, from sector 2 */
    movb    $0, %dh                 /* head 0 */
    int     $0x13
    jnc     .Lstart_probe
    xorb    %ah, %ah                /* reset the drive and try again */
    int     $0x13
    decw    %di
    jnz     .Lread
    movw    $read_failed, %si
    call    boot_say
    jmp     boot_stop

.Lstart_probe:
    cli
    movw    $PROBE_SEGMENT, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %ss
    movl    $0xFFFE, %esp           /* the probe's 32-bit stack accesses need ESP's top half clear */
    sti
    ljmp    $PROBE_SEGMENT, $0x100

/* Says the NUL-ended text at DS:SI on port 0xE9. */
boot_say:
    lodsb
    testb   %al, %al
    jz      1f
    outb    %al, $0xE9
    jmp     boot_say
1:  ret

    .globl boot_stop
/* Hands the emulator back to its debugger, whose next command ends the run. */
boot_stop:
    cli
    xchgw   %bx, %bx                /* the emulator's magic breakpoint */
1:  hlt
    jmp     1b

read_failed:
    .asciz  "boot: the probe could not be read from the disk\n"

    .section .note.GNU-stack, "", @progbits
