// What stands between a run and the hardware on a real kernel: a user, root
// without CAP_SYS_RAWIO or CAP_SYS_ADMIN, kernel lockdown, and the system-wide
// lock held by another run.
#include "guest_cases.h"

#include <gtest/gtest.h>

namespace {

using qeltest::contains;
using qeltest::lines;
using vmtest::Facts;
using vmtest::facts;
using vmtest::Guest;
using vmtest::GuestConfig;
using vmtest::GuestTest;

// util-linux's setpriv by its path: the guest's shell runs busybox's own
// applet before any program of that name, and busybox's cannot change uids or
// the bounding set.
constexpr const char* kAsUser = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
constexpr const char* kWithoutRawio = "/usr/bin/setpriv --inh-caps=-sys_rawio --bounding-set=-sys_rawio ";
constexpr const char* kWithoutAdmin = "/usr/bin/setpriv --inh-caps=-sys_admin --bounding-set=-sys_admin ";

struct Tool {
    const char* command;
    int refused;  // the exit status of a run that could not reach the hardware
};
constexpr Tool kTools[] = {{"usbkeys -d", 2}, {"qelflash /GETID", 1}};

// A line of the platform's own begins with the name of the program it came from.
std::string said_by(const Tool& tool) {
    const std::string command = tool.command;
    return command.substr(0, command.find(' ')) + ": ";
}

// Both tools refused with one message naming the cause, before any access:
// why on its first line, what stands in the way or what to do on the next.
void expect_refused(Guest& guest, const std::string& prefix, const std::string& cause) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(prefix + tool.command);
        const Facts before = facts(guest);
        const vmtest::Traced run = vmtest::run_traced(guest, prefix + tool.command);
        EXPECT_EQ(run.run.status, tool.refused);
        const std::vector<std::string> said = lines(run.run.err);
        EXPECT_GE(said.size(), 2u) << run.run.err;
        for (size_t i = 1; i < said.size(); ++i)
            EXPECT_NE(said[i].rfind(said_by(tool), 0), 0u) << "a second message: " << run.run.err;
        EXPECT_TRUE(contains(run.run.err, cause)) << run.run.err;
        EXPECT_EQ(run.run.err.rfind(said_by(tool), 0), 0u) << run.run.err;
        EXPECT_EQ(run.trace, "");
        EXPECT_EQ(facts(guest), before);
    }
}

class PrivilegeGuest : public GuestTest<PrivilegeGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("privilege"); }
};

TEST_F(PrivilegeGuest, AUserIsToldToRunAsRoot) {
    expect_refused(guest(), kAsUser, "(iopl: Operation not permitted);\nrun as root (to rehearse without hardware: "
                                     "QEL_BOARD=DIR, see qelboard(1))\n");
}

TEST_F(PrivilegeGuest, RootWithoutRawIoIsToldOfTheCapability) {
    expect_refused(guest(), kWithoutRawio, "CAP_SYS_RAWIO");
    EXPECT_FALSE(contains(guest().run(std::string(kWithoutRawio) + "qelflash /GETID").err, "run as root"));
}

// /proc/ioports shows every range as 0000-0000 then: qelflash says it cannot
// see the drivers' claims and goes on; usbkeys needs none of it.
TEST_F(PrivilegeGuest, RootWithoutSysAdminIsWarnedThatThePortClaimsAreHidden) {
    ASSERT_TRUE(contains(guest().run(std::string(kWithoutAdmin) + "cat /proc/ioports").out, "0000-0000 : serial"));
    const qeltest::RunResult flash = guest().run(std::string(kWithoutAdmin) + "qelflash /GETID");
    EXPECT_EQ(flash.status, 1);
    EXPECT_EQ(flash.err, "qelflash: warning: /proc/ioports shows no port ranges\n"
                         "(the kernel hides them without CAP_SYS_ADMIN):\n"
                         "which kernel drivers use the ports is not checked\n");
    EXPECT_TRUE(vmtest::ends_with(flash.out, "no EC answers at the window 0xFF2C\r\n"
                                             "Try window 0x380 (-XQ) or -B<hex>,\r\n"
                                             "or this machine has no EC of this kind\r\n"))
        << flash.out;

    for (const char* option : {"-d", "-e"}) {
        const Facts before = facts(guest());
        const qeltest::RunResult keys = guest().run(std::string(kWithoutAdmin) + "usbkeys " + option);
        EXPECT_EQ(keys.status, option[1] == 'd' ? 1 : 0);
        EXPECT_EQ(keys.err, "");
        EXPECT_EQ(facts(guest()), with_periodic_list(before, option[1] == 'e'));
    }
}

// A second run, of either tool, while usbkeys waits between its switch and
// its restore: refused, untouched; the first ends as it would alone. The
// first is stopped in its wait, so that however slow the guest, the second
// runs come while it holds the lock.
TEST_F(PrivilegeGuest, ASecondRunWhileOneRunsIsRefusedAndTheFirstEndsIntact) {
    const Tool seconds[] = {{"usbkeys -e", 2}, {"qelflash /GETID", 1}};
    const Facts before = facts(guest());
    guest().run("rm -f first.*; (QEL_TRACE=first.trace usbkeys -d >first.out 2>first.err & echo $! >first.pid; "
                "wait $!; echo $? >first.status) >/dev/null 2>&1 &");
    ASSERT_EQ(guest().run("timeout 60 sh -c 'until grep -q \"delay 3000\" first.trace; do sleep 0.1; done' && "
                          "kill -STOP $(cat first.pid)")
                  .status,
              0);
    const Facts switched = with_periodic_list(before, false);
    EXPECT_EQ(facts(guest()), switched);
    for (const Tool& tool : seconds) {
        SCOPED_TRACE(tool.command);
        const vmtest::Traced second = vmtest::run_traced(guest(), tool.command);
        EXPECT_EQ(second.run.status, tool.refused);
        EXPECT_EQ(second.run.err,
                  said_by(tool) + "the hardware is in use by another run\n(/run/qel-hardware.lock is locked)\n");
        EXPECT_EQ(second.trace, "");
        EXPECT_EQ(facts(guest()), switched);
    }
    guest().run("kill -CONT $(cat first.pid)");
    ASSERT_EQ(guest().run("timeout 60 sh -c 'until [ -s first.status ]; do sleep 0.1; done'").status, 0);
    EXPECT_EQ(guest().file("first.status"), "1\n");
    EXPECT_TRUE(vmtest::ends_with(guest().file("first.out"), "OHCI KB Disable ok.\n"));
    EXPECT_EQ(guest().file("first.err"), "");
    EXPECT_EQ(vmtest::last_line(guest().file("first.trace")), "out8 0092 02");
    EXPECT_EQ(facts(guest()), switched);
}

// Only root can make files in /run; one put there as a link is not followed.
TEST_F(PrivilegeGuest, TheLockIsRootsAloneAndNeverALink) {
    guest().run("usbkeys -e");
    EXPECT_EQ(guest().run("stat -c '%A %u' /run/qel-hardware.lock").out, "-rw------- 0\n");
    EXPECT_NE(guest().run(std::string(kAsUser) + "touch /run/qel-hardware.lock.user").status, 0);

    guest().run("rm /run/qel-hardware.lock && ln -s /tmp/planted /run/qel-hardware.lock");
    const Facts before = facts(guest());
    const vmtest::Traced run = vmtest::run_traced(guest(), "usbkeys -d");
    EXPECT_EQ(run.run.status, 2);
    EXPECT_EQ(run.run.err, "usbkeys: the hardware lock /run/qel-hardware.lock is a symbolic link;\nit is not followed\n");
    EXPECT_EQ(run.trace, "");
    EXPECT_EQ(facts(guest()), before);
    EXPECT_EQ(guest().run("test -e /tmp/planted").status, 1);
    guest().run("rm /run/qel-hardware.lock");
}

// lockdown=integrity keeps ports and /dev/mem from every program, root too.
class LockdownGuest : public GuestTest<LockdownGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("lockdown", "lockdown=integrity"); }
};

TEST_F(LockdownGuest, RootIsToldOfTheLockdown) {
    ASSERT_EQ(guest().file("/sys/kernel/security/lockdown"), "none [integrity] confidentiality\n");
    expect_refused(guest(), "", "the kernel is locked down (integrity)");
}

}  // namespace
