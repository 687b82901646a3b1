// The C library's snprintf on a case of the formatter's table, for the tests
// that compare the formatter with it (on the host, and as DOS prints it).
#pragma once

#include "format_cases.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

namespace format_cases {

// The text snprintf gives within cap bytes (at most 256), and the length it
// reports. The argument goes as the conversion wants it: unsigned long for
// the 'l' conversions.
inline std::pair<std::string, int> snprintf_case(const Case& c, size_t cap = 256) {
    char out[256] = {};
    int n = 0;
    switch (c.arg) {
    case Arg::Int:
    case Arg::Char: n = std::snprintf(out, cap, c.format, static_cast<int>(c.number)); break;
    case Arg::Unsigned: n = std::snprintf(out, cap, c.format, static_cast<unsigned>(c.number)); break;
    case Arg::Dword:
        n = std::snprintf(out, cap, c.format, static_cast<unsigned long>(static_cast<uint32_t>(c.number)));
        break;
    case Arg::Text: n = std::snprintf(out, cap, c.format, c.text); break;
    }
    return {out, n};
}

}  // namespace format_cases
