#include "trace.h"

#include "files.h"
#include "posix_io.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qel::platform {

bool trace_on = false;

namespace {

// 1 MiB holds some 50,000 lines between writes.
constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kLongestLine = 32;
char buffer[kBufferSize];
size_t used = 0;
int trace_fd = -1;
std::string trace_path;
int write_error = 0;  // the first reason a write fell short; 0 while whole

void flush() {
    if (used > 0 && write_all(trace_fd, buffer, used) != used && !write_error)
        write_error = errno ? errno : EIO;
    used = 0;
}

// A trace that was cut says so once, on standard error, at the end of the
// run; the run's own exit status is not changed by it.
void report_write_error() {
    if (!write_error) return;
    say("trace file " + trace_path + " (QEL_TRACE)\nis incomplete: " + reason(write_error));
    write_error = 0;
}

// Room for one more line; the caller then appends it at buffer + used.
char* line_start() {
    if (kBufferSize - used < kLongestLine) flush();
    return buffer + used;
}

char* put_text(char* p, const char* text) {
    while (*text) *p++ = *text++;
    return p;
}

char* put_hex(char* p, DWORD value, int digits) {
    for (int i = digits - 1; i >= 0; --i) p[i] = "0123456789ABCDEF"[(value >> (4 * (digits - 1 - i))) & 0xF];
    return p + digits;
}

char* put_decimal(char* p, DWORD value) {
    char reversed[10];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *p++ = reversed[--count];
    return p;
}

// "op XXXX YY...\n": the operation, a hex operand and a hex value.
void put_line(const char* op, DWORD where, int where_digits, DWORD value, int value_digits) {
    char* p = put_text(line_start(), op);
    *p++ = ' ';
    p = put_hex(p, where, where_digits);
    *p++ = ' ';
    p = put_hex(p, value, value_digits);
    *p++ = '\n';
    used = static_cast<size_t>(p - buffer);
}

}  // namespace

void trace_open_from_environment() {
    const char* path = std::getenv("QEL_TRACE");
    if (!path || !*path) return;  // set but empty: no trace, as unset
    // Never into the board's own files (the flash is mapped, and appending
    // to it would change the chip under the run or end it), nor into any
    // other file the run reads or writes.
    trace_fd = open_trace(path);
    used = 0;
    trace_path = path;
    write_error = 0;
    trace_on = true;
}

void trace_close() {
    if (!trace_on) return;
    flush();
    if (::close(trace_fd) != 0 && !write_error) write_error = errno;
    trace_fd = -1;
    note_trace_file(nullptr);
    trace_on = false;
    report_write_error();
}

void trace_port8(const char* op, WORD port, BYTE value) { put_line(op, port, 4, value, 2); }
void trace_port32(const char* op, WORD port, DWORD value) { put_line(op, port, 4, value, 8); }
void trace_memory(const char* op, DWORD address, DWORD value) { put_line(op, address, 8, value, 8); }

void trace_delay(WORD ms) {
    char* p = put_text(line_start(), "delay ");
    p = put_decimal(p, ms);
    *p++ = '\n';
    used = static_cast<size_t>(p - buffer);
    flush();
}

void trace_flat() {
    char* p = put_text(line_start(), "flat\n");
    used = static_cast<size_t>(p - buffer);
}

}  // namespace qel::platform
