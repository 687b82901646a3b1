// What people type by habit to ask a program about itself, read the same
// way by every tool on every setting: DOS and UEFI users type /?, Linux
// users --help or -h, and none of them minds the case.
#include "platform.h"

static BYTE same_ignoring_case(const char *text, const char *word)
{
    for (; *text && *word; ++text, ++word) {
        char c = (*text >= 'A' && *text <= 'Z') ? (char)(*text - 'A' + 'a') : *text;
        if (c != *word) return 0;
    }
    return *text == *word;
}

BYTE is_help_word(const char *text)
{
    return same_ignoring_case(text, "--help") || same_ignoring_case(text, "-h") || same_ignoring_case(text, "/?");
}

int asked_for(int argc, char **argv)
{
    if (argc != 2) return ASKS_NOTHING;
    if (is_help_word(argv[1])) return ASKS_HELP;
    return same_ignoring_case(argv[1], "--version") ? ASKS_VERSION : ASKS_NOTHING;
}
