// The console of every layer: the text is formatted straight into a small
// buffer that goes to the layer's stream (console_write) when full and
// at the end of each call, so progress characters show at once.
#include "console.h"
#include "format_sink.h"

namespace qel::platform {
namespace {

void spill_to_stream(FormatSink& sink)
{
    console_write(sink.fd, sink.buffer, sink.used);
    sink.used = 0;
}

void print_to(int stream, const char* format, va_list args)
{
    char buffer[256];
    FormatSink sink;
    sink.buffer = buffer;
    sink.capacity = sizeof buffer;
    sink.spill = spill_to_stream;
    sink.fd = stream;
    format_to(sink, format, args);
    spill_to_stream(sink);
}

}  // namespace
}  // namespace qel::platform

using namespace qel::platform;

void con_vprintf(const char* format, va_list args) { print_to(kStandardOutput, format, args); }

void con_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    con_vprintf(format, args);
    va_end(args);
}

void con_eprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_to(kStandardError, format, args);
    va_end(args);
}
