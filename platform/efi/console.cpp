// Console output through ConOut (standard output) and StdErr, as UCS-2.
//
// A stream the shell redirected to a file (">a FILE" writes each character
// as one byte) gets the bytes exactly as printed, the same bytes as the
// Linux build's. On a screen the text is shown as a UEFI console needs it
// (screen_text.h): a bare "\n" as "\r\n", a tab as the blanks to the next
// 8-column stop, since the firmware's console expands none.
//
// Many firmwares (OVMF among them) route StdErr to the serial port alone, so
// the one line saying why a command was refused would never reach the
// screen a user reads. Standard error not redirected is therefore written
// to ConOut as well, once: only when StdErr is not the very protocol ConOut
// is (a launcher that shows and logs a child's output puts one protocol in
// both), and only while standard output is the screen too (ConOut is then
// no file of the user's).
#include "console.h"
#include "layer.h"
#include "screen_text.h"

namespace qel::efi {
namespace {

struct Stream {
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out;
    bool screen;
    platform::ScreenText text;  // the cursor of the screen out shows
};

Stream standard_output;
Stream standard_error;
bool error_on_screen_too;  // standard error is written to ConOut as well

// A stream the shell redirected is a file, and a file has a position; the
// screen has none.
bool is_screen(SHELL_FILE_HANDLE handle)
{
    UINT64 position;
    if (!shell || !handle) return true;
    return shell->GetFilePosition(handle, &position) != kSuccess;
}

// Writes the bytes as UCS-2 characters, a piece at a time, as s shows them.
void write_stream(Stream& s, const char* bytes, DWORD count)
{
    constexpr int kPiece = 256 - platform::kScreenMost;
    CHAR16 piece[kPiece + platform::kScreenMost + 1];
    char shown[platform::kScreenMost];
    int n = 0;
    for (DWORD at = 0; at < count; ++at) {
        int k = 1;
        shown[0] = bytes[at];
        if (s.screen) k = platform::screen_text(s.text, bytes[at], shown);
        for (int i = 0; i < k; ++i) piece[n++] = static_cast<BYTE>(shown[i]);
        if (n >= kPiece || at + 1 == count) {
            piece[n] = 0;
            if (s.out) s.out->OutputString(s.out, piece);
            n = 0;
        }
    }
}

Stream screen_stream(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out, SHELL_FILE_HANDLE handle)
{
    Stream s = {};
    s.out = out;
    s.screen = is_screen(handle);
    s.text.expand_tabs = true;
    return s;
}

}  // namespace

void console_start()
{
    standard_output = screen_stream(system->ConOut, parameters ? parameters->StdOut : nullptr);
    standard_error = screen_stream(system->StdErr, parameters ? parameters->StdErr : nullptr);
    error_on_screen_too = standard_error.screen && standard_output.screen && system->StdErr != system->ConOut;
}

}  // namespace qel::efi

void qel::platform::console_write(int stream, const char* bytes, DWORD count)
{
    if (stream != kStandardError) {
        efi::write_stream(efi::standard_output, bytes, count);
        return;
    }
    efi::write_stream(efi::standard_error, bytes, count);
    // On ConOut's screen, where its cursor stands.
    if (efi::error_on_screen_too) efi::write_stream(efi::standard_output, bytes, count);
}
