// Small pieces of POSIX plumbing the platform shares: writing all of a buffer
// and the platform's own lines on standard error (the failure every
// unreachable-hardware case ends in, the warning of a check that cannot be
// made, the reason a file was refused).
#pragma once

#include <cstddef>
#include <string>

namespace qel::platform {

// Writes all of data to fd, across partial writes and interruptions.
// Returns the bytes written (fewer only on an error).
size_t write_all(int fd, const void* data, size_t size);

// Reads up to size bytes, across partial reads and interruptions; stops
// early only at the end of the file or on an error.
size_t read_all(int fd, void* data, size_t size);

// The running program's name, as it was started (its path's last part).
std::string program_name();

// "<program>: <what>" on standard error: a message of the platform's own.
// A long one is broken into lines ("\n" in what) that each fit an
// 80-column console; the lines after the first carry no program name.
void say(const std::string& what);

// That line, then the exit with the platform's fail status (files closed,
// trace flushed, board or hardware lock released).
[[noreturn]] void fail(const std::string& what);

// "<program>: warning: <what>" on standard error; the run goes on.
void warn(const std::string& what);

// The system's reason for the last failed call ("Permission denied").
std::string reason(int error);

// Upper-case fixed-width hex ("FF2C"), for naming ports and addresses.
std::string hex(unsigned value, int digits);

}  // namespace qel::platform
