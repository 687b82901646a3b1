// The raw files a tool has open, closed at its exit.
#pragma once

#include <sys/stat.h>

namespace qel::platform {

// Closes every open file; replacing files not committed are removed.
void close_all_files();

// True when st is one of the files of the virtual board named by QEL_BOARD
// (its flash, its state, its lock): a tool writing or reading one of them
// would corrupt the board it is driving.
bool is_board_file(const struct stat& st);
bool is_board_path(const char* path);  // the same for a name; false when it does not exist

}  // namespace qel::platform
