/*
 * DOSCHECK.COM: the platform services of the DOS build, run on DOS and
 * printed, for the DOSBox tests to compare with what the host expects.
 *
 *   DOSCHECK FORMAT      every case of the formatter's table: the text, a NUL,
 *                        the length the formatter returned, a NUL
 *   DOSCHECK CONSOLE     a line longer than the console's buffer
 *   DOSCHECK ARGS ...    argc and every argument, one "[...]" line each
 *   DOSCHECK FILES       the file services on IMAGE.BIN, DUMP.BIN, KEEP.BIN,
 *                        CLOSED.BIN, GONE.BIN, SUBDIR, NUL and LEFT.BIN (left
 *                        uncommitted)
 *   DOSCHECK TIME        clock, delay, time of day, Ctrl-C and flat memory
 *   DOSCHECK VECTORS     the INT 1Bh, 23h and 24h vectors as they are now
 *   DOSCHECK HANDLES F   makes file F, prints to both console handles while
 *                        it is open, then writes "data" into it
 *
 * Built like the tools, from the same DOS layer.
 */
#include "service_checks.h"

using namespace service_checks;

static void check_files()
{
    report_image();
    check_replacing();
    con_printf("refused: rb NUL %s, rb SUBDIR %s, rb MISSING.BIN %s, replacing NUL %s, "
               "replacing SUBDIR %s, remove SUBDIR %s\r\n",
               verdict(file_open("NUL", "rb") == FILE_NONE),
               verdict(file_open("SUBDIR", "rb") == FILE_NONE),
               verdict(file_open("MISSING.BIN", "rb") == FILE_NONE),
               verdict(file_create_replacing("NUL") == FILE_NONE),
               verdict(file_create_replacing("SUBDIR") == FILE_NONE),
               verdict(file_remove("SUBDIR") != 0));
    check_removed_and_left_open("DOS\r\n");
}

static void check_time()
{
    check_clock();
    interrupts_hold();
    BYTE before_break = interrupt_pending();
    asm volatile("int $0x23" : : : "memory");  // what DOS does on Ctrl-C
    con_printf("ctrl-c: noted %s\r\n", verdict(before_break == 0 && interrupt_pending() == 1));
    flat_mode_enter();
    phys_write32(0x00200000, 0x12345678);
    phys_write32(0x00200004, 0x9ABCDEF0);
    con_printf("flat: %08lX %08lX\r\n", phys_read32(0x00200000), phys_read32(0x00200004));
}

// Started with a console handle closed, the file must hold "data" alone:
// what is printed goes to NUL, never into the file that took the number.
static void check_handles(const char* name)
{
    FHANDLE f = file_open(name, "wb");
    con_printf("console\r\n");
    con_eprintf("error\r\n");
    if (f != FILE_NONE) file_write(f, "data", 4);
    file_close(f);
}

// The interrupt table at 0000:0000 lies within the first 64 KB, which a
// segment register loaded with 0 reaches without the flat entry.
static void show_vectors()
{
    con_printf("1B %08lX 23 %08lX 24 %08lX\r\n", phys_read32(0x1B * 4), phys_read32(0x23 * 4),
               phys_read32(0x24 * 4));
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (same(mode, "FORMAT")) {
        check_format(0);
    } else if (same(mode, "CONSOLE")) {
        con_printf("%300s|%300s|\r\n", "left", "right");
    } else if (same(mode, "ARGS")) {
        check_args(argc, argv);
    } else if (same(mode, "FILES")) {
        check_files();
    } else if (same(mode, "TIME")) {
        check_time();
    } else if (same(mode, "VECTORS")) {
        show_vectors();
    } else if (same(mode, "HANDLES") && argc > 2) {
        check_handles(argv[2]);
    } else {
        con_printf("usage: DOSCHECK FORMAT | CONSOLE | ARGS ... | FILES | TIME | VECTORS | HANDLES FILE\r\n");
        return 2;
    }
    return 0;
}
