/*
 * Helpers for a runner's start-up that print their own text and return a result, leaving the exit
 * to the caller.
 */
#include "command_line.h"

#include "outcome.h"
#include "platform.h"

#include <cstdio>
#include <cstdlib>

namespace qel::emu {

bool option_number(const std::string& text, long long max, long long* out) {
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // Empty text needs its own test, as strtoll gives 0 for it with end at the terminator; "12x"
    // leaves end at the x, and overflow yields LLONG_MAX, above any smaller max.
    if (text.empty() || *end || value < 0 || value > max) return false;
    *out = value;
    return true;
}

int refuse_command_line(const char* runner, const std::string& line, const char* usage) {
    std::fprintf(stderr, "%s: %s\n%s", runner, line.c_str(), usage);
    return kStopStatus;
}

bool answered_habit(const char* runner, int argc, char** argv, const char* usage) {
    const int asked = asked_for(argc, argv);
    if (asked == ASKS_HELP) std::fputs(usage, stdout);
    if (asked == ASKS_VERSION) std::printf("%s %s\n", runner, QEL_RELEASE);
    return asked != ASKS_NOTHING;
}

bool board_named(const char* runner, const char* programs) {
    // Only presence is tested, so a variable set to nothing passes too.
    if (std::getenv("QEL_BOARD")) return true;
    std::fprintf(stderr, "%s: QEL_BOARD is not set; %s runs %s programs on a virtual board only\n", runner, runner,
                 programs);
    return false;
}

}  // namespace qel::emu
