// Console output through ConOut (standard output) and StdErr, as UCS-2.
//
// The tools end some lines with "\r\n" and some with a bare "\n". A UEFI
// screen moves down on "\n" without going back to the first column, so on a
// screen a bare "\n" is shown as "\r\n". A stream the shell redirected to a
// file (">a FILE" writes each character as one byte) gets the bytes exactly
// as printed, the same bytes as the Linux build's standard output.
#include "console.h"
#include "layer.h"

namespace qel::efi {
namespace {

struct Stream {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out;
    bool screen;
    bool after_cr;  // the last character written was "\r"
};

Stream standard_output;
Stream standard_error;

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

}  // namespace

void console_start()
{
    standard_output = {system->ConOut, is_screen(parameters ? parameters->StdOut : nullptr), false};
    standard_error = {system->StdErr, is_screen(parameters ? parameters->StdErr : nullptr), false};
}

}  // namespace qel::efi

void qel::platform::console_write(int stream, const char* bytes, DWORD count)
{
    efi::write_stream(stream == kStandardError ? efi::standard_error : efi::standard_output, bytes, count);
}
