// Console output: formatted straight into a small buffer that goes to standard
// output when full and at the end of each call, so progress characters show
// the moment they are printed.
#include "format_sink.h"
#include "posix_io.h"

namespace qel::platform {
namespace {

void spill_to_fd(FormatSink& sink) {
    write_all(sink.fd, sink.buffer, sink.used);
    sink.used = 0;
}

}  // namespace
}  // namespace qel::platform

void con_vprintf(const char* format, va_list args) {
    char buffer[512];
    qel::platform::FormatSink sink;
    sink.buffer = buffer;
    sink.capacity = sizeof buffer;
    sink.spill = qel::platform::spill_to_fd;
    sink.fd = 1;
    qel::platform::format_to(sink, format, args);
    qel::platform::spill_to_fd(sink);
}

void con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}
