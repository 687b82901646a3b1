// The raw files a tool has open, closed at its exit.
#pragma once

#include <string>
#include <sys/stat.h>

namespace qel::platform {

class Place;

// Closes every open file; replacing files not committed are removed.
void close_all_files();

// True when st is one of the files of the virtual board named by QEL_BOARD
// (its flash, its state, its lock): a tool writing or reading one of them
// would corrupt the board it is driving.
bool is_board_file(const struct stat& st);

// The files the run itself writes as it goes: the board's and the trace
// (the file QEL_TRACE names, before it is open too). No file service
// opens, replaces or removes one of them. Returns what st
// is ("one of the board's own files", "the trace file (QEL_TRACE)"), or
// nullptr for any other file.
const char* own_file(const struct stat& st);
bool is_own_path(const char* path);  // the same for a name; false when it does not exist

// The trace says which file it is once it is open (nullptr: none).
void note_trace_file(const struct stat* st);

// True when place names a file this process has open (on a descriptor
// above the standard three: an image, a program) or one a replacing file
// of this run is to take (a dump not yet complete).
bool names_file_in_use(const Place& place, const struct stat* existing, int except_fd);

}  // namespace qel::platform
