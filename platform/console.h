// What a layer whose console is two byte streams gives console.cpp, which
// formats the tools' text for it: the bytes written to the stream.
#pragma once

#include "platform.h"

namespace qel::platform {

// The two streams, by the numbers DOS and POSIX give their handles.
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Writes count bytes of printed text to one of the two streams; what cannot
// be written is dropped, so the console going away never stops a run.
void console_write(int stream, const char* bytes, DWORD count);

}  // namespace qel::platform
