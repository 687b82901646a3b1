# Start-up of the test programs: stack at the top of the segment with
# ESP's upper half zero, BSS cleared, main's return value as exit status.
.code16
.section .text.start, "ax"
.globl _start
_start:
  movl $0xFFF0, %esp
  cld
  mov $__bss_start, %di
  mov $_end, %cx
  sub %di, %cx
  xor %al, %al
  rep stosb
  calll main
  mov $0x4C, %ah
  int $0x21
