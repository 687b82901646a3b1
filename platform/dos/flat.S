/*
 * The flat-memory entry for a real-mode program: after it, DS, ES, FS and GS
 * keep a 4 GiB limit while the processor stays in real mode, so a 32-bit
 * offset through a segment register loaded with 0 reaches any physical
 * address below 4 GiB (with the A20 gate open).
 *
 * Real mode never reloads a segment's limit: loading a segment register there
 * changes only its base. So a short trip into protected mode, long enough to
 * load the four data segment registers from a descriptor with a 4 GiB limit,
 * leaves that limit behind in their hidden descriptor parts when the program
 * returns to real mode and restores their usual values.
 *
 * Under a memory manager (EMM386, QEMM, a Windows DOS box) the processor runs
 * the program in virtual-8086 mode: protection is already enabled, CR0 cannot
 * be written, and the trip is impossible. SMSW still reads the
 * protection-enable bit there without a fault, so that case is told to the
 * caller and nothing is changed.
 *
 * Called from code built with -m16 (32-bit calls: the return address is a
 * dword, the result is in EAX). The program is a tiny-model .COM: CS = DS,
 * and every label's value is its offset in that one segment.
 */
    .code16
    .text

/* unsigned dos_flat_enter(void): 0 once flat memory is reachable, 1 when the
 * processor was already in protected or virtual-8086 mode (nothing changed). */
    .globl dos_flat_enter
    .type dos_flat_enter, @function
dos_flat_enter:
    cli                             /* no interrupt table exists in protected mode */
    pushal
    push    %ds
    push    %es
    push    %fs
    push    %gs
    smsw    %ax
    testb   $1, %al
    jnz     .Lalready_protected

    /* The code segment's linear address, into the base fields of both
     * descriptors (bits 15-0, 23-16 and 31-24) and onto the table's offset
     * in the register image. */
    xorl    %eax, %eax
    movw    %cs, %ax
    shll    $4, %eax
    movw    %ax, %cs:flat_gdt + 0x08 + 2
    movw    %ax, %cs:flat_gdt + 0x10 + 2
    movl    %eax, %edx
    shrl    $16, %edx
    movb    %dl, %cs:flat_gdt + 0x08 + 4
    movb    %dl, %cs:flat_gdt + 0x10 + 4
    movb    %dh, %cs:flat_gdt + 0x08 + 7
    movb    %dh, %cs:flat_gdt + 0x10 + 7
    movl    $flat_gdt, %edx
    addl    %eax, %edx
    movl    %edx, %cs:flat_gdt_image + 2
    movw    %cs, %cs:flat_real_mode_return + 2

    lgdtl   %cs:flat_gdt_image
    movl    %cr0, %eax
    orb     $1, %al
    movl    %eax, %cr0
    ljmp    $0x08, $.Lprotected     /* 16-bit protected-mode code, same addresses */
.Lprotected:
    movw    $0x10, %ax              /* 4 GiB data segment */
    movw    %ax, %ds
    movw    %ax, %es
    movw    %ax, %fs
    movw    %ax, %gs
    movl    %cr0, %eax
    andb    $0xFE, %al
    movl    %eax, %cr0
    ljmp    *%cs:flat_real_mode_return  /* back to the real-mode code segment */
.Lreal_again:
    pop     %gs                     /* usual values; the 4 GiB limits stay */
    pop     %fs
    pop     %es
    pop     %ds
    popal
    sti
    xorl    %eax, %eax
    retl

.Lalready_protected:
    pop     %gs
    pop     %fs
    pop     %es
    pop     %ds
    popal
    sti
    movl    $1, %eax
    retl
    .size dos_flat_enter, . - dos_flat_enter

/* The descriptor table and its register image sit in the code segment; the
 * bases are completed at run time, when the segment is known. */
    .balign 8
    .globl flat_gdt
flat_gdt:
    .quad   0                       /* 0x00: null */
    /* 0x08: code, base CS*16, limit 0xFFFF byte granular, present, ring 0,
     * conforming, readable (0x9F), 16-bit */
    .word   0xFFFF, 0
    .byte   0, 0x9F, 0x00, 0
    /* 0x10: data, base CS*16, limit 0xFFFFF in 4 KiB units (4 GiB), present,
     * ring 0, writable (0x93), 16-bit (flags 0x8F carry limit bits 19-16) */
    .word   0xFFFF, 0
    .byte   0, 0x93, 0x8F, 0

    .balign 2
    .globl flat_gdt_image
flat_gdt_image:
    .word   0x0018                  /* limit: three entries */
    .long   flat_gdt                /* the table's offset; its linear address once completed */

/* Far pointer for the jump back to real mode: offset, then the code segment
 * (filled in at run time). */
flat_real_mode_return:
    .word   .Lreal_again, 0

    .section .note.GNU-stack, "", @progbits
