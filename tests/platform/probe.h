// Running platform_probe as a separate process.
#pragma once

#include "tool_run.h"

#include <filesystem>
#include <string>
#include <unistd.h>

namespace platform_test {

inline std::string probe_path() { return PLATFORM_PROBE; }

// Runs `prefix probe args` through the shell with only env on top of a clean
// environment (so QEL_BOARD and QEL_TRACE come from env alone).
inline qeltest::RunResult run_probe(const std::string& args, const qeltest::Env& env,
                                    const std::string& prefix = "", const std::string& probe = probe_path()) {
    return qeltest::run_shell(prefix + " '" + probe + "' " + args, env);
}

// The words that start a program as nobody, with every capability gone, and
// as root with CAP_SYS_RAWIO gone: neither can reach a port.
inline const std::string kAsNobody =
    "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all";
inline const std::string kAsRootWithoutRawio = "setpriv --inh-caps=-sys_rawio --bounding-set=-sys_rawio";

// Dropping privilege needs root and setpriv; the reason to skip, or "".
inline std::string cannot_drop_privilege() {
    if (geteuid() != 0) return "needs root to drop privilege";
    if (qeltest::run_shell("command -v setpriv", {}).status != 0) return "setpriv is missing";
    return "";
}

// A copy of the probe in tmp, whose folder is opened to every user, so that
// nobody can run it.
inline std::string probe_for_everyone(const qeltest::TempDir& tmp) {
    namespace fs = std::filesystem;
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    std::string probe = tmp / "platform_probe";
    fs::copy_file(probe_path(), probe);
    return probe;
}

}  // namespace platform_test
