// What the refusal of port access says stands in the way. A user is told to
// run as root; root, refused all the same, is told about the kernel's lockdown
// (read from a fake securityfs under QEL_SYSROOT) and a missing CAP_SYS_RAWIO.
// The probe runs only without CAP_SYS_RAWIO, so iopl never succeeds and no
// port is ever reached.
#include "privilege.h"

#include "probe.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform_test::run_probe;
using qeltest::TempDir;

// root/sys/kernel/security/lockdown holding text; none at all for nullopt.
void make_lockdown(const fs::path& root, const std::optional<std::string>& text) {
    fs::create_directories(root / "sys/kernel/security");
    if (text) qeltest::write_file((root / "sys/kernel/security/lockdown").string(), *text);
}

TEST(Privilege, TheSelectedLockdownModeIsTheOneInBrackets) {
    const struct {
        std::optional<std::string> file;
        const char* mode;
    } cases[] = {
        {"[none] integrity confidentiality\n", "none"},
        {"none [integrity] confidentiality\n", "integrity"},
        {"none integrity [confidentiality]\n", "confidentiality"},
        {"none integrity confidentiality\n", ""},  // nothing selected
        {"[] integrity\n", ""},
        {"", ""},
        {std::nullopt, ""},  // no lockdown in this kernel, or no securityfs
    };
    for (const auto& c : cases) {
        TempDir tmp;
        make_lockdown(tmp.path(), c.file);
        EXPECT_EQ(qel::platform::lockdown_mode(tmp.path().string()), c.mode) << c.file.value_or("(no file)");
    }
}

TEST(Privilege, RootIsToldWhatStandsInTheWayAndAUserToRunAsRoot) {
    if (std::string why = platform_test::cannot_drop_privilege(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    const std::string probe = platform_test::probe_for_everyone(tmp);
    const std::string refused = "platform_probe: cannot get I/O port access (iopl: Operation not permitted)";
    const std::string no_rawio = ";\nroot is not enough here: this process lacks CAP_SYS_RAWIO";
    const struct {
        const std::string& as;
        std::optional<std::string> lockdown;
        std::string advice;
    } cases[] = {
        {platform_test::kAsNobody, "none [integrity] confidentiality\n",
         ";\nrun as root (to rehearse without hardware: QEL_BOARD=DIR, see qelboard(1))"},
        {platform_test::kAsRootWithoutRawio, std::nullopt, no_rawio},
        {platform_test::kAsRootWithoutRawio, "[none] integrity confidentiality\n", no_rawio},
        {platform_test::kAsRootWithoutRawio, "none [integrity] confidentiality\n",
         ";\nroot is not enough here: the kernel is locked down (integrity)\nand this process lacks CAP_SYS_RAWIO"},
        {platform_test::kAsRootWithoutRawio, "none integrity [confidentiality]\n",
         ";\nroot is not enough here: the kernel is locked down (confidentiality)\n"
         "and this process lacks CAP_SYS_RAWIO"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string root = tmp / ("root" + std::to_string(++n));
        make_lockdown(root, c.lockdown);
        const std::string what = c.as + " " + c.lockdown.value_or("(no lockdown file)");
        auto advice = run_probe("--privilege-advice", {{"QEL_SYSROOT", root}}, c.as, probe);
        EXPECT_EQ(advice.status, 0) << advice.err;
        EXPECT_EQ(advice.out, c.advice + "\n") << what;
        // The refusal itself; a kernel built without port access for
        // programs refuses everyone alike, and says so instead.
        auto r = run_probe("", {{"QEL_SYSROOT", root}}, c.as, probe);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "") << "no port was read";
        if (qeltest::contains(r.err, "Function not implemented")) continue;
        EXPECT_EQ(r.err, refused + c.advice + "\n") << what;
    }
}

}  // namespace
