// The system-wide lock that keeps two runs on this machine's hardware from
// driving the EC window or the PCI ports at once. It lives where only root
// can create files, is made readable by root alone, and is never reached
// through a symbolic link: no user can hold it first or point it elsewhere.
#pragma once

#include <string>

namespace qel::platform {

// QEL_SYSROOT/run/qel-hardware.lock: /run/qel-hardware.lock by default.
std::string hardware_lock_path();

// Opens path (made with mode 0600 when missing) and locks it. Returns the
// descriptor, which holds the lock until it is closed, or -1 with *why set
// to one line: a symbolic link or anything but a regular file at path, a
// lock another run holds, an open or a lock that failed.
int lock_hardware(const std::string& path, std::string* why);

}  // namespace qel::platform
