// Built for DOS, for UEFI and, for its tests, for the host: no platform calls.
#include "command_tail.h"

namespace qel::platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int split_command_tail(char* text, int length, char** words, int max)
{
    int end = 0;
    while (end < length && text[end] != '\r') ++end;
    int count = 0;
    int in = 0;
    while (in < end && count < max) {
        while (in < end && is_blank(text[in])) ++in;
        if (in == end) break;
        // Words are written back in place: out never passes in.
        char* word = text + in;
        int out = in;
        bool quoted = false;
        while (in < end && (quoted || !is_blank(text[in]))) {
            if (text[in] == '"') {
                quoted = !quoted;
            } else {
                text[out++] = text[in];
            }
            ++in;
        }
        text[out] = '\0';
        if (in < end) ++in;  // past the blank that ended the word (it may be the NUL now)
        words[count++] = word;
    }
    return count;
}

}  // namespace qel::platform
