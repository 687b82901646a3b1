/*
 * The probe's machine-level parts: its start, a general-protection handler
 * that lets the probe see a fault and go on, accesses through one segment
 * register loaded with 0, and a call of the flat entry with protection
 * already enabled.
 *
 * The probe runs like a tiny-model .COM program: one segment, PROBE_SEGMENT,
 * holds code, data and stack, and every label's value is its offset in it.
 */
    .code16
    .section .text.start, "ax"
    .globl probe_start
probe_start:
    /* FS and GS get values of their own, so that a register the flat entry
     * fails to restore shows. */
    movw    $PROBE_FS, %ax
    movw    %ax, %fs
    movw    $PROBE_GS, %ax
    movw    %ax, %gs
    calll   probe_main
    ljmp    $0, $boot_stop

    .text

/* void probe_install_gp_handler(void): exception 13 (general protection)
 * through the real-mode interrupt table to probe_gp_handler. */
    .globl probe_install_gp_handler
probe_install_gp_handler:
    pushw   %es
    xorw    %ax, %ax
    movw    %ax, %es
    cli
    movw    $probe_gp_handler, %es:13 * 4
    movw    %cs, %es:13 * 4 + 2
    sti
    popw    %es
    retl

/* A real-mode fault pushes FLAGS, CS and the faulting instruction's IP, and
 * no error code. The handler counts the fault and returns to the resume point
 * the faulting access set, past the access. */
probe_gp_handler:
    pushw   %bp
    movw    %sp, %bp
    pushw   %ax
    movw    %cs:probe_resume, %ax
    movw    %ax, 2(%bp)
    incw    %cs:probe_gp_faults
    popw    %ax
    popw    %bp
    iret

/* unsigned probe_read_REG(unsigned address) and
 * void probe_write_REG(unsigned address, unsigned value): one 32-bit access
 * at that 32-bit offset through REG loaded with 0, REG restored afterwards.
 * A read that faults gives 0. */
.macro SEGMENT_ACCESS reg
    .globl probe_read_\reg
probe_read_\reg:
    movl    4(%esp), %edx
    pushw   %\reg
    movw    $1f, %cs:probe_resume
    xorl    %eax, %eax
    movw    %ax, %\reg
    movl    %\reg:(%edx), %eax
1:  popw    %\reg
    retl

    .globl probe_write_\reg
probe_write_\reg:
    movl    4(%esp), %edx
    movl    8(%esp), %ecx
    pushw   %\reg
    movw    $1f, %cs:probe_resume
    xorw    %ax, %ax
    movw    %ax, %\reg
    movl    %ecx, %\reg:(%edx)
1:  popw    %\reg
    retl
.endm

    SEGMENT_ACCESS ds
    SEGMENT_ACCESS es
    SEGMENT_ACCESS fs
    SEGMENT_ACCESS gs

/* unsigned probe_enter_while_protected(void): switches to 16-bit protected
 * mode with a table of its own, calls dos_flat_enter there, records what the
 * segment registers and the descriptor-table register hold after it, and
 * comes back to real mode. Returns the entry's result.
 *
 * Protected mode here has no interrupt table, and the entry enables
 * interrupts before it returns, so every interrupt line is masked at the
 * interrupt controllers for the trip. */
    .globl probe_enter_while_protected
probe_enter_while_protected:
    pushal
    pushw   %ds
    pushw   %es
    pushw   %fs
    pushw   %gs
    cli
    inb     $0x21, %al
    movb    %al, %ah
    inb     $0xA1, %al
    pushw   %ax
    movb    $0xFF, %al
    outb    %al, $0x21
    outb    %al, $0xA1

    lgdtl   trip_gdt_image
    movl    %cr0, %eax
    orb     $1, %al
    movl    %eax, %cr0
    ljmp    $0x08, $1f
1:  movw    $0x10, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %fs
    movw    %ax, %gs
    movw    %ax, %ss
    sgdtl   probe_trip_gdtr_before
    calll   dos_flat_enter
    movl    %eax, probe_trip_result
    sgdtl   probe_trip_gdtr_after
    movw    %ds, probe_trip_segments + 0
    movw    %es, probe_trip_segments + 2
    movw    %fs, probe_trip_segments + 4
    movw    %gs, probe_trip_segments + 6
    pushfl
    popl    probe_trip_flags
    cli
    movl    %cr0, %eax
    andb    $0xFE, %al
    movl    %eax, %cr0
    ljmp    $PROBE_SEGMENT, $2f
2:  movw    $PROBE_SEGMENT, %ax
    movw    %ax, %ss

    popw    %ax
    outb    %al, $0xA1
    movb    %ah, %al
    outb    %al, $0x21
    popw    %gs
    popw    %fs
    popw    %es
    popw    %ds
    popal
    sti
    movl    probe_trip_result, %eax
    retl

    .data
/* The trip's own descriptors, with the probe segment's base known at build
 * time: 0x08 16-bit code (access 0x9B), 0x10 16-bit data (0x93), both 64 KiB. */
    .balign 8
trip_gdt:
    .quad   0
    .word   0xFFFF, (PROBE_SEGMENT << 4) & 0xFFFF
    .byte   (PROBE_SEGMENT >> 12) & 0xFF, 0x9B, 0x00, 0
    .word   0xFFFF, (PROBE_SEGMENT << 4) & 0xFFFF
    .byte   (PROBE_SEGMENT >> 12) & 0xFF, 0x93, 0x00, 0
    .balign 2
trip_gdt_image:
    .word   0x0017
    .long   trip_gdt + (PROBE_SEGMENT << 4)

    .bss
    .balign 4
    .globl probe_gp_faults, probe_trip_result, probe_trip_flags, probe_trip_segments
    .globl probe_trip_gdtr_before, probe_trip_gdtr_after
probe_resume:           .space 2
probe_gp_faults:        .space 2
probe_trip_result:      .space 4
probe_trip_flags:       .space 4
probe_trip_segments:    .space 8
probe_trip_gdtr_before: .space 6
probe_trip_gdtr_after:  .space 6

    .section .note.GNU-stack, "", @progbits
