// A command line split into words as a DOS C runtime splits the PSP's
// command tail: the DOS layer's tail, and the UEFI layer's load options
// when no shell gave the words.
#pragma once

namespace qel::platform {

// Splits text[0, length) in place: blanks and tabs separate words, a pair of
// double quotes keeps blanks inside a word and is itself removed, and the
// tail ends at its length or at a carriage return. Stores at most max word
// pointers into words (each word NUL-terminated inside text, which needs
// room for length + 1 bytes) and returns how many it stored.
int split_command_tail(char* text, int length, char** words, int max);

}  // namespace qel::platform
