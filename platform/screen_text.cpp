#include "screen_text.h"

namespace qel::platform {

int screen_text(ScreenText& screen, char c, char* out)
{
    int n = 0;
    if (c == '\t' && screen.expand_tabs) {
        do out[n++] = ' ';
        while (++screen.column < 8);
        screen.column = 0;
        screen.after_cr = false;
        return n;
    }
    if (c == '\n' && !screen.after_cr) out[n++] = '\r';
    out[n++] = c;
    screen.after_cr = c == '\r';
    if (c == '\r' || c == '\n') screen.column = 0;
    else if (static_cast<BYTE>(c) >= ' ') screen.column = static_cast<BYTE>((screen.column + 1) % 8);
    return n;
}

}  // namespace qel::platform
