/* A tiny-model .COM: one segment, loaded at offset 0x100. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x100;
  .text : { *(.text.start) *(.text*) }
  .rodata : { *(.rodata*) }
  .data : { *(.data*) }
  __bss_start = .;
  .bss : { *(.bss*) *(COMMON) }
  _end = .;
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
