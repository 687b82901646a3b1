// What the runners' own command lines share: an option's number, the
// refusal of a line they cannot use (the line, then the usage, status 125),
// and the board they need: their ports are never this machine's.
#pragma once

#include <string>

namespace qel::emu {

// A decimal number from 0 to max, nothing else.
bool option_number(const std::string& text, long long max, long long* out);
// "runner: line" and the usage on standard error; the status to exit with.
int refuse_command_line(const char* runner, const std::string& line, const char* usage);
// False, with one line on standard error, when QEL_BOARD is not set.
bool board_named(const char* runner, const char* programs);
// True when the command line asks only for the usage (--help, -h, /?) or
// the version (--version): printed on standard output, for an exit status
// of 0. Needs no board.
bool answered_habit(const char* runner, int argc, char** argv, const char* usage);

}  // namespace qel::emu
