/*
 * EFICHECK.EFI: the platform services of the UEFI build, run on real UEFI
 * firmware and printed, for the OVMF tests to compare with what the host
 * expects; and the one change to the machine those tests need made before
 * a tool runs.
 *
 *   EFICHECK FORMAT        every case of the formatter's table: the text, a
 *                          byte 01, the length the formatter returned, a byte 01
 *                          (a NUL would end the console's UCS-2 string)
 *   EFICHECK CONSOLE       a line longer than the console's buffer, and lines
 *                          ended by a bare "\n"
 *   EFICHECK ARGS ...      argc and every argument, one "[...]" line each
 *   EFICHECK FILES         the file services on IMAGE.BIN, DUMP.BIN, KEEP.BIN,
 *                          CLOSED.BIN, GONE.BIN, PLAIN.BIN, SUBDIR, SUB\ and
 *                          LEFT.BIN (left uncommitted)
 *   EFICHECK TIME          clock, delay and time of day
 *   EFICHECK GLYPHS        every printable ASCII character, '!' to '~', each
 *                          followed by a blank, 32 to a line: what a test
 *                          reading the screen back learns the font from
 *   EFICHECK SET HC P92    HcControl of the OHCI controllers at PCI devices
 *                          0x0A and 0x0B (those that are OHCI) to HC, and
 *                          port 0x92 to P92 (hexadecimal): firmware leaves
 *                          HcControl 0, where a change of any other bit
 *                          than bit 2 would not show
 *
 * Built like the tools, from the same UEFI layer.
 */
#include "service_checks.h"

using namespace service_checks;

// Beyond 32 bits a seek is refused and leaves the position where it was.
static void seek_past_32_bits()
{
    FHANDLE f = file_open("IMAGE.BIN", "rb");
    if (f == FILE_NONE) return;
    file_seek(f, 0, FILE_SEEK_END);
    DWORD size = file_tell(f);
    int past = file_seek(f, 0xFFFFFFFFu, FILE_SEEK_END);
    con_printf("image: seek past 32 bits %d, position kept %s\r\n", past, verdict(file_tell(f) == size));
    file_close(f);
}

static bool committed(const char* name, DWORD count, BYTE seed)
{
    FHANDLE f = write_replacing(name, count, seed);
    return f != FILE_NONE && file_commit(f) == 0;
}

static void check_files()
{
    report_image();
    seek_past_32_bits();
    check_replacing();
    con_printf("beside: new %s, in a folder %s, from the root %s\r\n", verdict(committed("NEW.BIN", 100, 5)),
               verdict(committed("SUB\\DEEP.BIN", 200, 6)), verdict(committed("\\SUB/OTHER.BIN", 300, 7)));
    con_printf("refused: rb SUBDIR %s, rb MISSING.BIN %s, wb SUBDIR %s, replacing SUBDIR %s, "
               "replacing in MISSING %s, remove SUBDIR %s, remove MISSING.BIN %s\r\n",
               verdict(file_open("SUBDIR", "rb") == FILE_NONE),
               verdict(file_open("MISSING.BIN", "rb") == FILE_NONE),
               verdict(file_open("SUBDIR", "wb") == FILE_NONE),
               verdict(file_create_replacing("SUBDIR") == FILE_NONE),
               verdict(file_create_replacing("MISSING\\X.BIN") == FILE_NONE),
               verdict(file_remove("SUBDIR") != 0), verdict(file_remove("MISSING.BIN") != 0));
    check_removed_and_left_open("EFI\r\n");
}

// The milliseconds of the clock between two ticks of the real-time clock's
// seconds, count seconds apart.
static DWORD clock_over_seconds(int count)
{
    struct time t;
    gettime(&t);
    BYTE last = t.ti_sec;
    DWORD start = 0, begun = clock_ms();
    for (int ticks = 0; ticks <= count && clock_ms() - begun < 10000;) {
        gettime(&t);
        if (t.ti_sec == last) continue;
        last = t.ti_sec;
        if (ticks++ == 0) start = clock_ms();
    }
    return clock_ms() - start;
}

// The clock is calibrated once, against one short Stall: on a loaded
// machine under emulation that Stall can run long, so only a clock that
// counts another unit than the millisecond (a calibration off by a factor of
// two or more) fails here.
static void check_time()
{
    check_clock();
    DWORD two = clock_over_seconds(2);
    con_printf("clock: 2 s of the real-time clock in 1000..4000 ms %s (%lu)\r\n",
               verdict(two >= 1000 && two <= 4000), two);
}

static DWORD hex(const char* s)
{
    DWORD value = 0;
    for (; *s; ++s) {
        char c = *s;
        DWORD digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : 0;
        value = value * 16 + digit;
    }
    return value;
}

static void set_machine(DWORD hc, BYTE port92)
{
    for (DWORD device = 0x0A; device <= 0x0B; ++device) {
        DWORD config = 0x80000000u | (device << 11);
        outportd(0xCF8, config | 0x08);
        if ((inportd(0xCFC) >> 8) != 0x0C0310) continue;
        outportd(0xCF8, config | 0x10);
        DWORD bar0 = inportd(0xCFC) & 0xFFFFFFF0u;
        phys_write32(bar0 + 4, hc);
        con_printf("device %02lX: HcControl %08lX\r\n", device, phys_read32(bar0 + 4));
    }
    outportb(0x92, port92);
    con_printf("port 92: %02X\r\n", inportb(0x92));
}

static void print_glyphs()
{
    char line[2 * 32 + 1];
    for (int first = '!'; first <= '~'; first += 32) {
        int n = 0;
        for (int c = first; c < first + 32 && c <= '~'; ++c) {
            line[n++] = static_cast<char>(c);
            line[n++] = ' ';
        }
        line[n] = '\0';
        con_printf("%s\r\n", line);
    }
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (same(mode, "FORMAT")) {
        check_format(1);
    } else if (same(mode, "CONSOLE")) {
        con_printf("%300s|%300s|\r\n", "left", "right");
        con_printf("bare\nline\r\nend\n");
    } else if (same(mode, "ARGS")) {
        check_args(argc, argv);
    } else if (same(mode, "FILES")) {
        check_files();
    } else if (same(mode, "TIME")) {
        check_time();
    } else if (same(mode, "GLYPHS")) {
        print_glyphs();
    } else if (same(mode, "SET") && argc == 4) {
        set_machine(hex(argv[2]), static_cast<BYTE>(hex(argv[3])));
    } else {
        con_printf("usage: EFICHECK FORMAT | CONSOLE | ARGS ... | FILES | TIME | GLYPHS | SET HC P92\r\n");
        return 2;
    }
    return 0;
}
