/* The probe's disk: the boot sector (linked for 0000:7C00), then the probe,
 * linked for offset 0x100 of its own segment and stored in the sectors right
 * after the boot sector, whose first track the boot sector reads in. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(boot_start)
SECTIONS
{
    .boot 0x7C00 : AT(0) {
        *(.boot)
        /* inside a section "." counts from the section's start */
        ASSERT(. <= 510, "the boot code does not fit its sector");
        . = 510;
        SHORT(0xAA55)
    }
    .probe 0x100 : AT(512) {
        *(.text.start) *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        *(.bss .bss.* COMMON)
    }
    probe_sectors = (SIZEOF(.probe) + 511) / 512;
    /* A 1.44 MB disk holds 18 sectors a track, the boot sector first. */
    ASSERT(probe_sectors <= 17, "the probe does not fit the first track")
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.init_array*) *(.fini_array*) }
}
