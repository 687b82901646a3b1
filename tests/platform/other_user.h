// Another user, nobody (65534), making links and files with setpriv in
// folders of the test's own: for the tests of what a tool run as root may
// follow, append to or take.
#pragma once

#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qeltest {

constexpr uid_t kNobody = 65534;

// Why the test cannot have another user here; empty when it can (root,
// with setpriv).
inline std::string no_other_user() {
    if (geteuid() != 0) return "making another user's files needs root";
    if (run_shell("command -v setpriv", {}).status != 0) return "setpriv is missing";
    return "";
}

#define QEL_NEEDS_ANOTHER_USER()                                            \
    do {                                                                    \
        std::string why = ::qeltest::no_other_user();                       \
        if (!why.empty()) GTEST_SKIP() << why;                              \
    } while (0)

// Runs a shell command as nobody; fails the test when it fails.
inline void as_nobody(const std::string& command) {
    RunResult r = run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "'");
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
}

// A folder with mode and owner; fill puts in what the test needs while the
// folder is open to everybody.
inline void make_folder(const std::string& folder, mode_t mode, uid_t owner, const std::function<void()>& fill) {
    std::filesystem::create_directory(folder);
    chmod(folder.c_str(), 01777);
    fill();
    EXPECT_EQ(chown(folder.c_str(), owner, owner), 0);
    chmod(folder.c_str(), mode);
}

}  // namespace qeltest
