// QEL.CMD, the commands the boot stick runs: one a line, in ASCII, "#"
// starting a comment that runs to the line's end, blank lines skipped. A
// command is a program's name (QELFLASH, or QELFLASH.EFI: a program in the
// stick's root) and the rest of the line, its arguments as typed.
#pragma once

#include "platform.h"

namespace qel::launcher {

constexpr int kCommandsMax = 16;
constexpr int kLineMax = 200;  // characters of a command, its comment left out
constexpr int kFileNameMax = 12;  // "QELFLASH.EFI"

struct Command {
    int line;                         // in QEL.CMD, from 1
    char text[kLineMax + 1];          // as written, without its comment and outer blanks, tabs made blanks
    char program[kFileNameMax + 1];   // the file it runs, in capitals: "QELFLASH.EFI"
    int arguments;                    // where in text what follows the program's name starts
};

struct CommandFile {  // zero at first
    bool found;          // QEL.CMD is on the stick and could be read
    int count;
    Command commands[kCommandsMax];
    int refused;         // lines (or the file) refused, each already said
};

// Whether two program files are one: names in capitals, as
// Command::program holds them ("QELFLASH.EFI").
bool same_program(const char* a, const char* b);

// Reads QEL.CMD from the stick's root. Every line it refuses is said on the
// screen and in the log, with its number and why; the commands of the
// lines it takes are in *file.
void read_commands(CommandFile* file);

}  // namespace qel::launcher
