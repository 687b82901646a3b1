// Console output through DOS handles 1 (standard output) and 2 (standard
// error). The stream numbers are the handles.
//
// DOS's console is a character device that moves down on a bare "\n"
// without going back to the first column, as a DOS C runtime knows: where a
// handle is a character device (IOCTL 4400h, bit 7 of the device word: the
// console, or a serial line after CTTY), each bare "\n" is written as
// "\r\n" (the console expands tabs itself). A handle redirected to a file
// gets the bytes exactly as the tools print them, the Linux build's bytes.
#include "console.h"
#include "dos.h"
#include "screen_text.h"

namespace qel::dos {
namespace {

struct Stream {
    bool screen;
    platform::ScreenText text;
};

Stream streams[3];  // by handle; 1 and 2 are used

bool is_character_device(WORD handle)
{
    Regs r;
    r.ax = 0x4400;
    r.bx = handle;
    return !int21(r) && (r.dx & 0x80);
}

}  // namespace

void console_start()
{
    for (WORD handle = 1; handle <= 2; ++handle) streams[handle].screen = is_character_device(handle);
}

}  // namespace qel::dos

void qel::platform::console_write(int stream, const char* bytes, DWORD count)
{
    dos::Stream& s = dos::streams[stream];
    if (!s.screen) {
        dos::write_handle(static_cast<WORD>(stream), bytes, count);
        return;
    }
    char piece[128 + kScreenMost];
    DWORD used = 0;
    for (DWORD at = 0; at < count; ++at) {
        used += screen_text(s.text, bytes[at], piece + used);
        if (used >= 128 || at + 1 == count) {
            dos::write_handle(static_cast<WORD>(stream), piece, used);
            used = 0;
        }
    }
}
