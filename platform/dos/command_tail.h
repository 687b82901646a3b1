// The PSP's command tail split into words, as a DOS C runtime splits it.
#pragma once

namespace qel::dos {

// Splits text[0, length) in place: blanks and tabs separate words, a pair of
// double quotes keeps blanks inside a word and is itself removed, and the
// tail ends at its length or at a carriage return. Stores at most max word
// pointers into words (each word NUL-terminated inside text, which needs
// room for length + 1 bytes) and returns how many it stored.
int split_command_tail(char* text, int length, char** words, int max);

}  // namespace qel::dos
