// The one formatter both tools print through: %s %c %d %u %X %x %lX %lu and %%,
// with a field width and the 0 flag. Written without the C library's printf so
// that the same behaviour is there on a target without one.
#include "format_sink.h"

namespace qel::platform {
namespace {

struct Conversion {
    bool zero_pad = false;
    DWORD width = 0;
    bool is_long = false;
    char kind = 0;
};

// Reads "[0][width][l]kind" after a '%'; returns where the conversion ends,
// or nullptr when it is not one the formatter knows.
const char* parse_conversion(const char* p, Conversion& c) {
    if (*p == '0') {
        c.zero_pad = true;
        ++p;
    }
    while (*p >= '0' && *p <= '9') c.width = c.width * 10 + static_cast<DWORD>(*p++ - '0');
    if (*p == 'l') {
        c.is_long = true;
        ++p;
    }
    switch (*p) {
    case 'd': case 'u': case 'x': case 'X': break;
    case 's': case 'c': case '%':
        if (c.is_long) return nullptr;
        break;
    default: return nullptr;
    }
    c.kind = *p;
    return p + 1;
}

void pad(FormatSink& sink, char fill, DWORD count) {
    while (count-- > 0) sink.put(fill);
}

void put_text(FormatSink& sink, const char* text, DWORD length, DWORD width) {
    if (width > length) pad(sink, ' ', width - length);
    for (DWORD i = 0; i < length; ++i) sink.put(text[i]);
}

// An unsigned number in base 10 or 16 with an optional minus sign in front;
// zero padding goes between the sign and the digits.
void put_number(FormatSink& sink, const Conversion& c, DWORD magnitude, bool negative) {
    const char* digits = c.kind == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    DWORD base = (c.kind == 'x' || c.kind == 'X') ? 16 : 10;
    char reversed[16];
    DWORD count = 0;
    do {
        reversed[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    DWORD length = count + (negative ? 1 : 0);
    DWORD fill = c.width > length ? c.width - length : 0;
    if (!c.zero_pad) pad(sink, ' ', fill);
    if (negative) sink.put('-');
    if (c.zero_pad) pad(sink, '0', fill);
    while (count > 0) sink.put(reversed[--count]);
}

void put_conversion(FormatSink& sink, const Conversion& c, va_list& args) {
    if (c.kind == '%') {
        sink.put('%');
        return;
    }
    if (c.kind == 's') {
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        DWORD length = 0;
        while (text[length]) ++length;
        put_text(sink, text, length, c.width);
        return;
    }
    if (c.kind == 'c') {
        char ch = static_cast<char>(va_arg(args, int));
        put_text(sink, &ch, 1, c.width);
        return;
    }
    DWORD value = c.is_long ? va_arg(args, DWORD) : static_cast<DWORD>(va_arg(args, unsigned));
    bool negative = c.kind == 'd' && static_cast<int>(value) < 0;
    // 0u - value is the magnitude of a negative value, INT_MIN included.
    put_number(sink, c, negative ? 0u - value : value, negative);
}

}  // namespace

void format_to(FormatSink& sink, const char* format, va_list args) {
    va_list ap;
    va_copy(ap, args);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            sink.put(*p++);
            continue;
        }
        Conversion c;
        const char* end = parse_conversion(p + 1, c);
        if (!end) {  // not a conversion we know: shown as written
            sink.put(*p++);
            continue;
        }
        put_conversion(sink, c, ap);
        p = end;
    }
    va_end(ap);
}

}  // namespace qel::platform

DWORD fmt_vformat(char* out, DWORD cap, const char* format, va_list args) {
    qel::platform::FormatSink sink;
    sink.buffer = out;
    sink.capacity = cap > 0 ? cap - 1 : 0;  // room for the closing NUL
    qel::platform::format_to(sink, format, args);
    if (cap > 0) out[sink.used] = '\0';
    return sink.total;
}

DWORD fmt_format(char* out, DWORD cap, const char* format, ...) {
    va_list args;
    va_start(args, format);
    DWORD length = fmt_vformat(out, cap, format, args);
    va_end(args);
    return length;
}
