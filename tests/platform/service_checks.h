// The checks of the platform services that the DOS and UEFI check programs
// (DOSCHECK.COM, EFICHECK.EFI) both run on their own machine and print, for
// the tests that compare what they print with what the host expects.
// Freestanding, like the programs.
#pragma once

#include "format_cases.h"
#include "platform.h"

namespace service_checks {

inline bool same(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

inline const char* verdict(bool ok) { return ok ? "ok" : "FAILED"; }

// Every case of the formatter's table: the text, the separator, the length
// the formatter returned, the separator.
inline void check_format(char separator)
{
    for (const format_cases::Case& c : format_cases::kCases) {
        char out[256];
        DWORD length = format_cases::format_case(out, sizeof out, c);
        con_printf("%s%c%lu%c", out, separator, length, separator);
    }
}

inline void check_args(int argc, char** argv)
{
    con_printf("argc=%d\r\n", argc);
    con_printf("argv0=%s\r\n", argv[0]);
    for (int i = 1; i < argc; ++i) con_printf("[%s]\r\n", argv[i]);
    con_printf("end=%s\r\n", argv[argc] ? "pointer" : "null");
}

inline void report_image()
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
inline FHANDLE write_replacing(const char* name, DWORD count, BYTE seed)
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

// A replacing file committed over DUMP.BIN, one discarded (KEEP.BIN) and
// one closed without commit (CLOSED.BIN), which is discarded too.
inline void check_replacing()
{
    FHANDLE dump = write_replacing("DUMP.BIN", 10000, 1);
    con_printf("dump: commit %s\r\n", verdict(dump != FILE_NONE && file_commit(dump) == 0));
    FHANDLE keep = write_replacing("KEEP.BIN", 3000, 2);
    if (keep != FILE_NONE) file_discard(keep);
    FHANDLE closed = write_replacing("CLOSED.BIN", 3000, 4);
    con_printf("keep: discarded %s, closed %s\r\n", verdict(keep != FILE_NONE),
               verdict(closed != FILE_NONE && file_close(closed) == 0));
}

// GONE.BIN removed; PLAIN.BIN written "wb" with text and LEFT.BIN left
// uncommitted, both left open on purpose: the exit must close PLAIN.BIN
// and discard LEFT.BIN.
inline void check_removed_and_left_open(const char* text)
{
    con_printf("remove GONE.BIN %s\r\n", verdict(file_remove("GONE.BIN") == 0));
    FHANDLE plain = file_open("PLAIN.BIN", "wb");
    DWORD length = 0;
    while (text[length]) ++length;
    con_printf("plain: write %s\r\n",
               verdict(plain != FILE_NONE && file_write(plain, text, length) == length));
    con_printf("left: %s\r\n", verdict(write_replacing("LEFT.BIN", 500, 3) != FILE_NONE));
}

// The clock never goes back, a delay lasts at least its time, the time of
// day is in range.
inline void check_clock()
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
}

}  // namespace service_checks
