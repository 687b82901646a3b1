// The formatter's output side: text goes into a buffer, and a full buffer is
// either spilled (the console writes it out and reuses it) or cut off (a
// caller's fixed buffer). One formatting pass serves both.
#pragma once

#include "platform.h"

namespace qel::platform {

struct FormatSink {
    char* buffer = nullptr;
    DWORD capacity = 0;                        // bytes the buffer takes
    DWORD used = 0;                            // bytes in the buffer now
    DWORD total = 0;                           // bytes the full text has
    void (*spill)(FormatSink& sink) = nullptr; // empties a full buffer; none: cut off
    int fd = -1;                               // where a spilling sink writes

    void put(char c) {
        ++total;
        if (used == capacity) {
            if (!spill) return;
            spill(*this);
        }
        buffer[used++] = c;
    }
};

void format_to(FormatSink& sink, const char* format, va_list args);

}  // namespace qel::platform
