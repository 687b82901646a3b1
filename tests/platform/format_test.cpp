// The formatter against the C library's snprintf, case by case.
#include "format_reference.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace format_cases;

// Our formatter and the C library's on one case, within cap bytes.
std::pair<std::string, std::string> both(const Case& c, DWORD cap = 256) {
    // Both results are compared as text up to the first NUL, and cap must not exceed these 256
    // bytes. The returned lengths are not compared here.
    char ours[256] = {};
    format_case(ours, cap, c);
    return {ours, snprintf_case(c, cap).first};
}

TEST(Formatter, MatchesSnprintfConversionByConversion) {
    for (const Case& c : kCases) {
        auto [ours, theirs] = both(c);
        EXPECT_EQ(ours, theirs) << "format \"" << c.format << "\"";
    }
}

TEST(Formatter, CutsAtCapacityAndReturnsTheFullLength) {
    // The capacity includes the terminating NUL: ten letters at 10 lose the last one and at 11 fit
    // whole. Padding is cut like other text, so "%5d" of -7 at 3 leaves two spaces.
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
    // Filled with a letter, so the NUL after "siz" must come from the formatter.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The full text "size=524288" has 11 characters, though only three fit.
    EXPECT_EQ(fmt_format(buffer, 4, "%s=%lu", "size", static_cast<DWORD>(524288)), 11u);
    EXPECT_STREQ(buffer, "siz");
    // The length is still counted at capacity 0, and the 's' of the previous call must survive.
    EXPECT_EQ(fmt_format(buffer, 0, "%d", 12345), 5u);
    EXPECT_EQ(buffer[0], 's') << "a zero capacity writes nothing";
}

TEST(Formatter, SeveralConversionsTakeTheirArgumentsInOrder) {
    char ours[128], theirs[128];
    // Arguments differ in type and value, so one skipped or taken twice would spoil the rest of
    // the line.
    fmt_format(ours, sizeof ours, "%s %c%2d:%02X %lX/%lu %x%%", "ID", 'x', -5, 0xB, static_cast<DWORD>(0xFFFF0000),
               static_cast<DWORD>(42), 0xfeu);
    std::snprintf(theirs, sizeof theirs, "%s %c%2d:%02X %lX/%lu %x%%", "ID", 'x', -5, 0xB, 0xFFFF0000ul, 42ul, 0xfeu);
    EXPECT_STREQ(ours, theirs);
}

// A conversion the formatter does not know takes no argument: what follows
// still gets its own.
TEST(Formatter, UnknownConversionIsShownAsWrittenAndTakesNoArgument) {
    char buffer[64];
    // The expected text is written out because snprintf's behaviour is undefined for such formats.
    // The 7 must reach "%d", past two unknown conversions, and the lone final "%" is kept.
    fmt_format(buffer, sizeof buffer, "%q %ls %d%", 7);
    EXPECT_STREQ(buffer, "%q %ls 7%");
}

}  // namespace
