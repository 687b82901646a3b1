// The formatter's table of cases: each format with the one argument it takes.
// The host tests compare the formatter with the C library's snprintf case by
// case; the DOS check program prints the same cases as the DOS build formats
// them, for the DOSBox test to compare. Freestanding, so both can include it.
#pragma once

#include "platform.h"

namespace format_cases {

enum class Arg { Int, Unsigned, Dword, Text, Char };

struct Case {
    const char* format;
    Arg arg;
    long long number = 0;
    const char* text = nullptr;
};

// int is 32 bits on both builds.
inline constexpr long long kIntMin = -2147483647LL - 1;
inline constexpr long long kIntMax = 2147483647LL;

inline constexpr Case kCases[] = {
    {"%d", Arg::Int, 0},
    {"%d", Arg::Int, 7},
    {"%d", Arg::Int, -42},
    {"%d", Arg::Int, kIntMin},
    {"%d", Arg::Int, kIntMax},
    {"%2d", Arg::Int, 5},
    {"%2d", Arg::Int, 123},        // wider than the field: nothing cut
    {"%2d", Arg::Int, -3},
    {"%05d", Arg::Int, -42},       // zeros go after the sign
    {"%5d", Arg::Int, -42},
    {"%u", Arg::Unsigned, 0},
    {"%u", Arg::Unsigned, 4294967295LL},
    {"%3u", Arg::Unsigned, 9},
    {"%X", Arg::Unsigned, 0},
    {"%X", Arg::Unsigned, 0xFF2C},
    {"%X", Arg::Unsigned, 0xDEADBEEF},
    {"%x", Arg::Unsigned, 0xab},
    {"%2x", Arg::Unsigned, 0x5},
    {"%2x", Arg::Unsigned, 0x1234},
    {"%02X", Arg::Unsigned, 0x0},
    {"%02X", Arg::Unsigned, 0xA},
    {"%02X", Arg::Unsigned, 0x1FF},
    {"%04X", Arg::Unsigned, 0xBF},
    {"%lX", Arg::Dword, 0},
    {"%lX", Arg::Dword, 0x80000000},
    {"%lX", Arg::Dword, 0xFFFFFFFF},
    {"%08lX", Arg::Dword, 0x1F},
    {"%08lX", Arg::Dword, 0x12345678},
    {"%8lX", Arg::Dword, 0xABC},
    {"%lu", Arg::Dword, 0},
    {"%lu", Arg::Dword, 4294967295LL},
    {"%10lu", Arg::Dword, 2097152},
    {"%s", Arg::Text, 0, ""},
    {"%s", Arg::Text, 0, "KBC.BIN"},
    {"%8s", Arg::Text, 0, "ab"},
    {"%2s", Arg::Text, 0, "longer"},
    {"[%s]\r\n", Arg::Text, 0, "W25X40"},
    {"%c", Arg::Char, 'E'},
    {"%3c", Arg::Char, 'W'},
    {"100%%", Arg::Int, 0},
    {"Checksum: %08lX\r\n", Arg::Dword, 0x00FE1234},
    {"", Arg::Int, 0},
};

// The case through our formatter into out (cap bytes), the argument passed as
// the conversion wants it; the length the formatter returns.
inline DWORD format_case(char* out, DWORD cap, const Case& c) {
    switch (c.arg) {
    case Arg::Int:
    case Arg::Char: return fmt_format(out, cap, c.format, static_cast<int>(c.number));
    case Arg::Unsigned: return fmt_format(out, cap, c.format, static_cast<unsigned>(c.number));
    case Arg::Dword: return fmt_format(out, cap, c.format, static_cast<DWORD>(c.number));
    case Arg::Text: return fmt_format(out, cap, c.format, c.text);
    }
    return 0;
}

}  // namespace format_cases
