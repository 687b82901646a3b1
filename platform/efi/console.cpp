// Console output through ConOut (standard output) and StdErr, as UCS-2.
//
// The tools end some lines with "\r\n" and some with a bare "\n". A UEFI
// screen moves down on "\n" without going back to the first column, so on a
// screen a bare "\n" is shown as "\r\n". A stream the shell redirected to a
// file (">a FILE" writes each character as one byte) gets the bytes exactly
// as printed, the same bytes as the Linux build's standard output. Each
// call is written through at its end, so progress characters show at once.
#include "format_sink.h"
#include "layer.h"

namespace qel::efi {
namespace {

struct Stream {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out;
    bool screen;
    bool after_cr;  // the last character written was "\r"
};

Stream streams[2];  // standard output, standard error

// A stream the shell redirected is a file, and a file has a position; the
// screen has none.
bool is_screen(SHELL_FILE_HANDLE handle)
{
    UINT64 position;
    if (!shell || !handle) return true;
    return shell->GetFilePosition(handle, &position) != kSuccess;
}

// Writes the bytes as UCS-2 characters, a piece at a time.
void write_stream(Stream& s, const char* bytes, DWORD count)
{
    CHAR16 piece[2 * 128 + 1];
    DWORD at = 0;
    while (at < count) {
        int n = 0;
        for (; at < count && n < 2 * 128 - 1; ++at) {
            BYTE c = static_cast<BYTE>(bytes[at]);
            if (c == '\n' && s.screen && !s.after_cr) piece[n++] = u'\r';
            piece[n++] = c;
            s.after_cr = c == '\r';
        }
        piece[n] = 0;
        if (s.out) s.out->OutputString(s.out, piece);
    }
}

void spill(platform::FormatSink& sink)
{
    write_stream(streams[sink.fd], sink.buffer, sink.used);
    sink.used = 0;
}

void print_to(int stream, const char* format, va_list args)
{
    char buffer[256];
    platform::FormatSink sink;
    sink.buffer = buffer;
    sink.capacity = sizeof buffer;
    sink.spill = spill;
    sink.fd = stream;
    platform::format_to(sink, format, args);
    spill(sink);
}

}  // namespace

void console_start()
{
    streams[0] = {system->ConOut, is_screen(parameters ? parameters->StdOut : nullptr), false};
    streams[1] = {system->StdErr, is_screen(parameters ? parameters->StdErr : nullptr), false};
}

}  // namespace qel::efi

void con_vprintf(const char* format, va_list args) { qel::efi::print_to(0, format, args); }

void con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_eprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    qel::efi::print_to(1, format, args);
    va_end(args);
}
