// The system-wide lock of the hardware backend, taken in a root folder of
// the test's own. The backend takes it right after iopl, which no test may
// get; these call the same code the backend calls, with no privilege.
#include "hardware_lock.h"

#include "probe.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qel::platform::hardware_lock_path;
using qel::platform::lock_hardware;
using qeltest::TempDir;

// QEL_SYSROOT set to root (unset for "") while it lives.
class SysrootIs {
public:
    explicit SysrootIs(const std::string& root) {
        if (root.empty()) {
            unsetenv("QEL_SYSROOT");
        } else {
            setenv("QEL_SYSROOT", root.c_str(), 1);
        }
    }
    ~SysrootIs() { unsetenv("QEL_SYSROOT"); }
};

TEST(HardwareLock, LivesInRunUnderTheSystemRoot) {
    {
        SysrootIs none("");
        EXPECT_EQ(hardware_lock_path(), "/run/qel-hardware.lock");
    }
    TempDir tmp;
    SysrootIs own(tmp.path().string());
    EXPECT_EQ(hardware_lock_path(), tmp / "run/qel-hardware.lock");
}

// Made for root alone, held by one run at a time, free again once closed.
TEST(HardwareLock, OneRunHoldsItAndNoOtherUserCanOpenIt) {
    TempDir tmp;
    fs::create_directory(tmp / "run");
    SysrootIs own(tmp.path().string());
    const std::string path = hardware_lock_path();
    std::string why;
    const int held = lock_hardware(path, &why);
    ASSERT_GE(held, 0) << why;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_EQ(lock_hardware(path, &why), -1);
    EXPECT_EQ(why, "the hardware is in use by another run\n(" + path + " is locked)");
    if (platform_test::cannot_drop_privilege().empty()) {
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::others_exec);
        auto r = qeltest::run_shell(platform_test::kAsNobody + " sh -c 'exec 3<" + path + "'");
        EXPECT_NE(r.status, 0) << "another user opened the lock, and could have held it";
    }
    close(held);
    const int again = lock_hardware(path, &why);
    EXPECT_GE(again, 0) << why;
    close(again);
}

// Whatever else is in the lock's place is refused, and nothing is made or
// changed through it.
TEST(HardwareLock, ALinkOrAnythingButAFileInItsPlaceIsRefused) {
    const struct {
        const char* what;
        std::function<void(const std::string& lock, const std::string& victim)> make;
        const char* why;  // after "the hardware lock PATH"
    } cases[] = {
        {"a link to a missing file", [](auto& lock, auto& victim) { fs::create_symlink(victim, lock); },
         " is a symbolic link;\nit is not followed"},
        {"a link to a file",
         [](auto& lock, auto& victim) {
             qeltest::write_file(victim, "keep");
             fs::create_symlink(victim, lock);
         },
         " is a symbolic link;\nit is not followed"},
        {"a folder", [](auto& lock, auto&) { fs::create_directory(lock); }, " is not a regular file"},
        {"a FIFO", [](auto& lock, auto&) { mkfifo(lock.c_str(), 0600); }, " is not a regular file"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        fs::create_directory(tmp / "run");
        SysrootIs own(tmp.path().string());
        const std::string victim = tmp / "victim";
        c.make(hardware_lock_path(), victim);
        const bool had_victim = fs::exists(victim);
        std::string why;
        EXPECT_EQ(lock_hardware(hardware_lock_path(), &why), -1) << c.what;
        EXPECT_EQ(why, "the hardware lock " + hardware_lock_path() + c.why) << c.what;
        EXPECT_EQ(fs::exists(victim), had_victim) << c.what;
        if (had_victim) {
            EXPECT_EQ(qeltest::read_file(victim), "keep") << c.what;
        }
    }
    TempDir bare;
    SysrootIs own(bare.path().string());
    std::string why;
    EXPECT_EQ(lock_hardware(hardware_lock_path(), &why), -1);
    EXPECT_EQ(why, "cannot open the hardware lock " + hardware_lock_path() + "\n(No such file or directory)");
}

}  // namespace
