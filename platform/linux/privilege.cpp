#include "privilege.h"

#include "kernel_claims.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel::platform {
namespace {

// The process's own effective set, from the kernel: a fake tree says
// nothing about this process.
bool has_effective_capability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return true;  // cannot tell: do not blame it
    return (data[capability / 32].effective >> (capability % 32)) & 1;
}

// Both lockdown modes keep ports and /dev/mem from every program.
std::string obstacles_for_root() {
    std::string found;
    const std::string mode = lockdown_mode(system_root());
    if (!mode.empty() && mode != "none") found = "the kernel is locked down (" + mode + ")";
    if (!has_effective_capability(CAP_SYS_RAWIO))
        found += (found.empty() ? "" : "\nand ") + std::string("this process lacks CAP_SYS_RAWIO");
    if (!found.empty()) return ";\nroot is not enough here: " + found;
    return ";\nroot is not enough here, though no kernel lockdown was found\nand CAP_SYS_RAWIO is held\n"
           "(a security module or a system call filter may refuse it)";
}

}  // namespace

std::string lockdown_mode(const std::string& root) {
    std::ifstream in(std::filesystem::path(root) / "sys/kernel/security/lockdown");
    std::string line;
    if (!std::getline(in, line)) return "";
    const size_t open = line.find('['), close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos || close == open + 1) return "";
    return line.substr(open + 1, close - open - 1);
}

std::string privilege_advice(int error) {
    // A user who only wants to try the tool needs no root at all.
    if (::geteuid() != 0) return ";\nrun as root (to rehearse without hardware: QEL_BOARD=DIR, see qelboard(1))";
    return error == EPERM || error == EACCES ? obstacles_for_root() : "";
}

}  // namespace qel::platform
