// What an entry of the program's folder is to the program. Only regular
// files and folders are files to it: a FIFO, a device node or a socket of
// the host is never opened (nothing blocks, nothing is driven), and the
// virtual board's own files are the machine's hardware, never a program's
// image, dump or scratch file, and neither is the trace (QEL_TRACE) the run
// is writing. A symbolic link is read through, and never
// written, renamed or removed through or over, so nothing outside the
// folder changes.
#pragma once

#include <cstdint>
#include <string>

namespace qel::emu {

// Neither a regular file nor a folder of the host (following links), or one
// of the files of the board in use, or the trace.
bool host_not_a_file(const std::string& host);
bool host_is_link(const std::string& host);
// An entry the program may rename or remove: a regular file, not a link,
// not the board's, not the trace.
bool host_changeable(const std::string& host);
// Why the program a runner is given cannot be read as one: "no such file",
// or "not a file <what> can be read from" for anything but a regular file
// (a FIFO or a device given in its place would be read without end) and for
// one of more than most bytes; "" when it can.
std::string program_file_refusal(const std::string& host, const std::string& what, uint64_t most = UINT64_MAX);

}  // namespace qel::emu
