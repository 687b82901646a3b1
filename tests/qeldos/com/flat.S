# The flat-memory entry, done right unless a define makes it depart in one
# way; then one 32-bit read and write at 2 MB through FS = 0.
#ifndef ACCESS_08
#define ACCESS_08 0x9F
#endif
#ifndef FLAGS_08
#define FLAGS_08 0x00
#endif
#ifndef ACCESS_10
#define ACCESS_10 0x93
#endif
#ifndef FLAGS_10
#define FLAGS_10 0x8F
#endif
#ifndef GDT_LIMIT
#define GDT_LIMIT 0x18
#endif
#ifndef DATA_SELECTOR
#define DATA_SELECTOR 0x10
#endif
.code16
.globl _start
_start:
#ifndef SKIP_BASES
  xor %eax, %eax
  mov %cs, %ax
  shl $4, %eax
  mov %ax, gdt+8+2
  mov %ax, gdt+16+2
  shr $16, %eax
  mov %al, gdt+8+4
  mov %al, gdt+16+4
#endif
  xor %eax, %eax
  mov %cs, %ax
  shl $4, %eax
  add $gdt, %eax
  mov %eax, gdtr+2
  mov %cs, %ax
  mov %ax, back+3
  push %ds
  push %es
  cli
  lgdt gdtr
  mov %cr0, %eax
  or $1, %al
  mov %eax, %cr0
#ifndef SKIP_FAR_JUMP
  ljmp $0x08, $pm
#endif
pm:
  mov $DATA_SELECTOR, %ax
  mov %ax, %ds
  mov %ax, %es
#ifndef SKIP_FS
  mov %ax, %fs
#endif
  mov %ax, %gs
  mov %cr0, %eax
  and $0xFE, %al
  mov %eax, %cr0
back: ljmp $0x0000, $rm
rm:
  pop %es
  pop %ds
  sti
  xor %ax, %ax
  mov %ax, %fs
  mov $0x00200000, %ebx
  addr32 mov %fs:(%ebx), %eax
  addr32 mov %eax, %fs:(%ebx)
  mov $0x4C00, %ax
  int $0x21
.p2align 3
gdt:
  .quad 0
  .byte 0xFF, 0xFF, 0, 0, 0, ACCESS_08, FLAGS_08, 0
  .byte 0xFF, 0xFF, 0, 0, 0, ACCESS_10, FLAGS_10, 0
gdtr:
  .word GDT_LIMIT
  .long 0
