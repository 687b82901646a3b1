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
        con_printf("%s%c%lu%c", out, 0, length, 0);
    }
}

static void check_args(int argc, char** argv)
{
    con_printf("argc=%d\r\n", argc);
    con_printf("argv0=%s\r\n", argv[0]);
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
    int start = file_seek(f, 0, FILE_SEEK_SET);
    DWORD sum = 0, total = 0, got;
    while ((got = file_read(f, chunk, sizeof chunk)) != 0) {
        for (DWORD i = 0; i < got; ++i) sum += chunk[i];
        total += got;
    }
    con_printf("image: size %lu, read %lu, sum %08lX, seeks %d %d, close %d\r\n", size, total, sum,
               end, start, file_close(f));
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

static void check_files()
{
    report_image();
    FHANDLE dump = write_replacing("DUMP.BIN", 10000, 1);
    con_printf("dump: commit %s\r\n", verdict(dump != FILE_NONE && file_commit(dump) == 0));
    FHANDLE keep = write_replacing("KEEP.BIN", 3000, 2);
    if (keep != FILE_NONE) file_discard(keep);
    FHANDLE closed = write_replacing("CLOSED.BIN", 3000, 4);
    con_printf("keep: discarded %s, closed %s\r\n", verdict(keep != FILE_NONE),
               verdict(closed != FILE_NONE && file_close(closed) == 0));
    con_printf("refused: rb NUL %s, rb SUBDIR %s, rb MISSING.BIN %s, replacing NUL %s, "
               "replacing SUBDIR %s, remove SUBDIR %s\r\n",
               verdict(file_open("NUL", "rb") == FILE_NONE),
               verdict(file_open("SUBDIR", "rb") == FILE_NONE),
               verdict(file_open("MISSING.BIN", "rb") == FILE_NONE),
               verdict(file_create_replacing("NUL") == FILE_NONE),
               verdict(file_create_replacing("SUBDIR") == FILE_NONE),
               verdict(file_remove("SUBDIR") != 0));
    con_printf("remove GONE.BIN %s\r\n", verdict(file_remove("GONE.BIN") == 0));
    FHANDLE plain = file_open("PLAIN.BIN", "wb");
    con_printf("plain: write %s\r\n",
               verdict(plain != FILE_NONE && file_write(plain, "DOS\r\n", 5) == 5));
    // Left open on purpose: the exit must close PLAIN.BIN and discard LEFT.BIN.
    con_printf("left: %s\r\n", verdict(write_replacing("LEFT.BIN", 500, 3) != FILE_NONE));
}

static void check_time()
{
    DWORD first = clock_ms(), previous = first;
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
        check_format();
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
