/*
 * EFICHECK.EFI: the platform services of the UEFI build, run on real UEFI
 * firmware and printed, for the OVMF tests to compare with what the host
 * expects; and the one change to the machine those tests need made before
 * a tool runs.
 *
 *   EFICHECK FORMAT        every case of the formatter's table: the text, a
 *                          byte 01, the length the formatter returned, a byte 01
 *   EFICHECK CONSOLE       a line longer than the console's buffer, and lines
 *                          ended by a bare "\n"
 *   EFICHECK ARGS ...      argc and every argument, one "[...]" line each
 *   EFICHECK FILES         the file services on IMAGE.BIN, DUMP.BIN, KEEP.BIN,
 *                          CLOSED.BIN, GONE.BIN, PLAIN.BIN, SUBDIR, SUB\ and
 *                          LEFT.BIN (left uncommitted)
 *   EFICHECK TIME          clock, delay and time of day
 *   EFICHECK SET HC P92    HcControl of the OHCI controllers at PCI devices
 *                          0x0A and 0x0B (those that are OHCI) to HC, and
 *                          port 0x92 to P92 (hexadecimal): firmware leaves
 *                          HcControl 0, where a change of any other bit
 *                          than bit 2 would not show
 *
 * Built like the tools, from the same UEFI layer.
 */
#include "format_cases.h"
#include "platform.h"

using namespace format_cases;

static bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static void check_format()
{
    for (const Case& c : kCases) {
        char out[256];
        DWORD length = format_case(out, sizeof out, c);
        con_printf("%s\x01%lu\x01", out, length);
    }
}

static void check_args(int argc, char** argv)
{
    con_printf("argc=%d\r\n", argc);
    for (int i = 1; i < argc; ++i) con_printf("[%s]\r\n", argv[i]);
    con_printf("end=%s\r\n", argv[argc] ? "pointer" : "null");
}

static const char* verdict(bool ok) { return ok ? "ok" : "FAILED"; }

static void report_image()
{
    static BYTE chunk[4096];
    FHANDLE f = file_open("IMAGE.BIN", "rb");
    if (f == FILE_NONE) {
        con_printf("image: open FAILED\r\n");
        return;
    }
    int end = file_seek(f, 0, FILE_SEEK_END);
    DWORD size = file_tell(f);
    int past = file_seek(f, 0xFFFFFFFFu, FILE_SEEK_END);  // beyond 32 bits: refused, position kept
    DWORD kept = file_tell(f);
    int start = file_seek(f, 0, FILE_SEEK_SET);
    DWORD sum = 0, total = 0, got;
    while ((got = file_read(f, chunk, sizeof chunk)) != 0) {
        for (DWORD i = 0; i < got; ++i) sum += chunk[i];
        total += got;
    }
    con_printf("image: size %lu, read %lu, sum %08lX, seeks %d %d %d, kept %s, close %d\r\n", size, total,
               sum, end, past, start, verdict(kept == size), file_close(f));
}

// Writes count bytes of the pattern i * 7 + seed into a replacing file.
static FHANDLE write_replacing(const char* name, DWORD count, BYTE seed)
{
    static BYTE chunk[1000];
    FHANDLE f = file_create_replacing(name);
    if (f == FILE_NONE) return f;
    for (DWORD done = 0; done < count; done += sizeof chunk) {
        for (DWORD i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<BYTE>((done + i) * 7 + seed);
        DWORD piece = count - done < sizeof chunk ? count - done : sizeof chunk;
        if (file_write(f, chunk, piece) != piece) con_printf("%s: write FAILED\r\n", name);
    }
    return f;
}

static bool committed(const char* name, DWORD count, BYTE seed)
{
    FHANDLE f = write_replacing(name, count, seed);
    return f != FILE_NONE && file_commit(f) == 0;
}

static void check_files()
{
    report_image();
    con_printf("dump: commit %s\r\n", verdict(committed("DUMP.BIN", 10000, 1)));
    con_printf("beside: new %s, in a folder %s, from the root %s\r\n", verdict(committed("NEW.BIN", 100, 5)),
               verdict(committed("SUB\\DEEP.BIN", 200, 6)), verdict(committed("\\SUB/OTHER.BIN", 300, 7)));
    FHANDLE keep = write_replacing("KEEP.BIN", 3000, 2);
    if (keep != FILE_NONE) file_discard(keep);
    FHANDLE closed = write_replacing("CLOSED.BIN", 3000, 4);
    con_printf("keep: discarded %s, closed %s\r\n", verdict(keep != FILE_NONE),
               verdict(closed != FILE_NONE && file_close(closed) == 0));
    con_printf("refused: rb SUBDIR %s, rb MISSING.BIN %s, wb SUBDIR %s, replacing SUBDIR %s, "
               "replacing in MISSING %s, remove SUBDIR %s, remove MISSING.BIN %s\r\n",
               verdict(file_open("SUBDIR", "rb") == FILE_NONE),
               verdict(file_open("MISSING.BIN", "rb") == FILE_NONE),
               verdict(file_open("SUBDIR", "wb") == FILE_NONE),
               verdict(file_create_replacing("SUBDIR") == FILE_NONE),
               verdict(file_create_replacing("MISSING\\X.BIN") == FILE_NONE),
               verdict(file_remove("SUBDIR") != 0), verdict(file_remove("MISSING.BIN") != 0));
    con_printf("remove GONE.BIN %s\r\n", verdict(file_remove("GONE.BIN") == 0));
    FHANDLE plain = file_open("PLAIN.BIN", "wb");
    con_printf("plain: write %s\r\n",
               verdict(plain != FILE_NONE && file_write(plain, "EFI\r\n", 5) == 5));
    // Left open on purpose: the exit must close PLAIN.BIN and discard LEFT.BIN.
    con_printf("left: %s\r\n", verdict(write_replacing("LEFT.BIN", 500, 3) != FILE_NONE));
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

static void check_time()
{
    DWORD previous = clock_ms();
    bool monotonic = true;
    for (int i = 0; i < 20000; ++i) {
        DWORD now = clock_ms();
        if (now < previous) monotonic = false;
        previous = now;
    }
    con_printf("clock: monotonic %s\r\n", verdict(monotonic));
    DWORD before = clock_ms();
    delay(0);
    delay(60);
    DWORD waited = clock_ms() - before;
    con_printf("delay: at least 60 ms %s\r\n", verdict(waited >= 60));
    struct time t;
    gettime(&t);
    con_printf("time: in range %s\r\n",
               verdict(t.ti_hour < 24 && t.ti_min < 60 && t.ti_sec < 60 && t.ti_hund < 100));
    DWORD two = clock_over_seconds(2);
    con_printf("clock: 2 s of the real-time clock in 1900..2100 ms %s (%lu)\r\n",
               verdict(two >= 1900 && two <= 2100), two);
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

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (same(mode, "FORMAT")) {
        check_format();
    } else if (same(mode, "CONSOLE")) {
        con_printf("%300s|%300s|\r\n", "left", "right");
        con_printf("bare\nline\r\nend\n");
    } else if (same(mode, "ARGS")) {
        check_args(argc, argv);
    } else if (same(mode, "FILES")) {
        check_files();
    } else if (same(mode, "TIME")) {
        check_time();
    } else if (same(mode, "SET") && argc == 4) {
        set_machine(hex(argv[2]), static_cast<BYTE>(hex(argv[3])));
    } else {
        con_printf("usage: EFICHECK FORMAT | CONSOLE | ARGS ... | FILES | TIME | SET HC P92\r\n");
        return 2;
    }
    return 0;
}
