// The formatter against the C library's snprintf, case by case.
#include "platform.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

enum class Arg { Int, Unsigned, Dword, Text, Char };

struct Case {
    const char* format;
    Arg arg;
    long long number = 0;
    const char* text = nullptr;
};

// Both formatters with the argument passed as the conversion wants it; the C
// library takes unsigned long for the 'l' conversions.
std::pair<std::string, std::string> both(const Case& c, DWORD cap = 256) {
    char ours[256] = {};
    char theirs[256] = {};
    switch (c.arg) {
    case Arg::Int:
        fmt_format(ours, cap, c.format, static_cast<int>(c.number));
        std::snprintf(theirs, cap, c.format, static_cast<int>(c.number));
        break;
    case Arg::Unsigned:
        fmt_format(ours, cap, c.format, static_cast<unsigned>(c.number));
        std::snprintf(theirs, cap, c.format, static_cast<unsigned>(c.number));
        break;
    case Arg::Dword:
        fmt_format(ours, cap, c.format, static_cast<DWORD>(c.number));
        std::snprintf(theirs, cap, c.format, static_cast<unsigned long>(static_cast<DWORD>(c.number)));
        break;
    case Arg::Text:
        fmt_format(ours, cap, c.format, c.text);
        std::snprintf(theirs, cap, c.format, c.text);
        break;
    case Arg::Char:
        fmt_format(ours, cap, c.format, static_cast<int>(c.number));
        std::snprintf(theirs, cap, c.format, static_cast<int>(c.number));
        break;
    }
    return {ours, theirs};
}

const Case kCases[] = {
    {"%d", Arg::Int, 0},
    {"%d", Arg::Int, 7},
    {"%d", Arg::Int, -42},
    {"%d", Arg::Int, INT_MIN},
    {"%d", Arg::Int, INT_MAX},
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

TEST(Formatter, MatchesSnprintfConversionByConversion) {
    for (const Case& c : kCases) {
        auto [ours, theirs] = both(c);
        EXPECT_EQ(ours, theirs) << "format \"" << c.format << "\"";
    }
}

TEST(Formatter, CutsAtCapacityAndReturnsTheFullLength) {
    const struct {
        Case c;
        DWORD cap;
    } cuts[] = {
        {{"%s", Arg::Text, 0, "ABCDEFGHIJ"}, 1},
        {{"%s", Arg::Text, 0, "ABCDEFGHIJ"}, 4},
        {{"%s", Arg::Text, 0, "ABCDEFGHIJ"}, 10},
        {{"%s", Arg::Text, 0, "ABCDEFGHIJ"}, 11},
        {{"%08lX", Arg::Dword, 0xCAFE}, 5},
        {{"%5d", Arg::Int, -7}, 3},
    };
    for (const auto& cut : cuts) {
        auto [ours, theirs] = both(cut.c, cut.cap);
        EXPECT_EQ(ours, theirs) << "format \"" << cut.c.format << "\" cap " << cut.cap;
    }
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(fmt_format(buffer, 4, "%s=%lu", "size", static_cast<DWORD>(524288)), 11u);
    EXPECT_STREQ(buffer, "siz");
    EXPECT_EQ(fmt_format(buffer, 0, "%d", 12345), 5u);
    EXPECT_EQ(buffer[0], 's') << "a zero capacity writes nothing";
}

TEST(Formatter, SeveralConversionsTakeTheirArgumentsInOrder) {
    char ours[128], theirs[128];
    fmt_format(ours, sizeof ours, "%s %c%2d:%02X %lX/%lu %x%%", "ID", 'x', -5, 0xB, static_cast<DWORD>(0xFFFF0000),
               static_cast<DWORD>(42), 0xfeu);
    std::snprintf(theirs, sizeof theirs, "%s %c%2d:%02X %lX/%lu %x%%", "ID", 'x', -5, 0xB, 0xFFFF0000ul, 42ul, 0xfeu);
    EXPECT_STREQ(ours, theirs);
}

// A conversion the formatter does not know takes no argument: what follows
// still gets its own.
TEST(Formatter, UnknownConversionIsShownAsWrittenAndTakesNoArgument) {
    char buffer[64];
    fmt_format(buffer, sizeof buffer, "%q %ls %d%", 7);
    EXPECT_STREQ(buffer, "%q %ls 7%");
}

}  // namespace
