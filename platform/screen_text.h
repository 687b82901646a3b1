// What a screen needs that a file does not. The tools end some lines with
// "\r\n" and some with a bare "\n"; on a DOS or UEFI screen a bare "\n" moves
// down without going back to the first column, so the text drifts right and
// wraps. On a screen each bare "\n" is shown as "\r\n" ("\r\n" stays as it
// is), and where the console does not expand tabs itself (UEFI's), a tab
// becomes the blanks up to the next 8-column stop. A stream redirected to a
// file gets the tools' bytes as they print them, and never goes through this.
#pragma once

#include "platform.h"

namespace qel::platform {

// Plain data, all zero at the start (a screen shows no tab stops of its own
// and stands at its first column).
struct ScreenText {
    bool expand_tabs;  // the console shows a tab as nothing
    bool after_cr;     // the last character shown was "\r"
    BYTE column;       // the cursor's column, modulo 8 (the tab stops)
};

// The most characters one character becomes on a screen.
constexpr int kScreenMost = 8;

// What the screen is given for c: writes 1 to kScreenMost characters to out
// and returns how many.
int screen_text(ScreenText& screen, char c, char* out);

}  // namespace qel::platform
