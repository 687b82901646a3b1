// Running platform_probe as a separate process.
#pragma once

#include "tool_run.h"

#include <string>

namespace platform_test {

inline std::string probe_path() { return PLATFORM_PROBE; }

// Runs `prefix probe args` through the shell with only env on top of a clean
// environment (so QEL_BOARD and QEL_TRACE come from env alone).
inline qeltest::RunResult run_probe(const std::string& args, const qeltest::Env& env,
                                    const std::string& prefix = "", const std::string& probe = probe_path()) {
    return qeltest::run_shell(prefix + " '" + probe + "' " + args, env);
}

}  // namespace platform_test
