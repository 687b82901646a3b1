// Console output: formatted straight into a small buffer that goes to standard
// output (standard error for con_eprintf) when full and at the end of each
// call, so progress characters show the moment they are printed.
#include "format_sink.h"
#include "posix_io.h"

namespace qel::platform {
namespace {

void spill_to_fd(FormatSink& sink) {
    write_all(sink.fd, sink.buffer, sink.used);
    sink.used = 0;
}

// A write that fails (a closed pipe, a full disk) is dropped: the console
// going away never stops the run.
void print_to_fd(int fd, const char* format, va_list args) {
    char buffer[512];
    FormatSink sink;
    sink.buffer = buffer;
    sink.capacity = sizeof buffer;
    sink.spill = spill_to_fd;
    sink.fd = fd;
    format_to(sink, format, args);
    spill_to_fd(sink);
}

}  // namespace
}  // namespace qel::platform

void con_vprintf(const char* format, va_list args) { qel::platform::print_to_fd(1, format, args); }

void con_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_eprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    qel::platform::print_to_fd(2, format, args);
    va_end(args);
}
