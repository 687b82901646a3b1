// What stands between this process and the machine's ports and physical
// memory when the kernel refuses them. A user is told to run as root; root
// is told what root alone cannot get past: the kernel's lockdown (Secure
// Boot, lockdown=) or a capability set without CAP_SYS_RAWIO (a container,
// a service with trimmed capabilities).
#pragma once

#include <string>

namespace qel::platform {

// The lockdown mode the kernel has selected, from
// root/sys/kernel/security/lockdown ("none [integrity] confidentiality"
// selects "integrity"); "" when the file cannot be read or names none.
std::string lockdown_mode(const std::string& root);

// The end of the line that reports a refused iopl or /dev/mem open with
// error: "; run as root" for a user, with the way to rehearse on a
// virtual board instead, what stands in the way for root
// (the lockdown read under QEL_SYSROOT), "" for root and an error that
// privilege does not explain (no /dev/mem at all).
std::string privilege_advice(int error);

}  // namespace qel::platform
