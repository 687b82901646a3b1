// The console's two streams on Linux: standard output and standard error.
// A write that fails (a closed pipe, a full disk) is dropped: the console
// going away never stops the run.
#include "console.h"
#include "posix_io.h"

namespace qel::platform {

void console_write(int stream, const char* bytes, DWORD count) { write_all(stream, bytes, count); }

}  // namespace qel::platform
