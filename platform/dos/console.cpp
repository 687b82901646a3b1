// Console output through DOS handles 1 (standard output) and 2 (standard
// error): raw bytes, so "\n" and "\r\n" reach the screen or a redirected file
// exactly as the tools print them. Each call is written through at its end,
// so progress characters show at once.
#include "dos.h"
#include "format_sink.h"

namespace qel::dos {
namespace {

constexpr WORD kStdout = 1;
constexpr WORD kStderr = 2;

void spill_to_handle(platform::FormatSink& sink)
{
    write_handle(static_cast<WORD>(sink.fd), sink.buffer, sink.used);
    sink.used = 0;
}

void print_to(WORD handle, const char* format, va_list args)
{
    char buffer[256];
    platform::FormatSink sink;
    sink.buffer = buffer;
    sink.capacity = sizeof buffer;
    sink.spill = spill_to_handle;
    sink.fd = handle;
    platform::format_to(sink, format, args);
    spill_to_handle(sink);
}

}  // namespace
}  // namespace qel::dos

void con_vprintf(const char* format, va_list args) { qel::dos::print_to(qel::dos::kStdout, format, args); }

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
    qel::dos::print_to(qel::dos::kStderr, format, args);
    va_end(args);
}
