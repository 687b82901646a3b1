// qelflash on a real kernel with no EC behind any window: the one-line
// report; windows over ports real drivers claim; the warning for the
// keyboard driver on port 0x64.
#include "guest_cases.h"

#include <gtest/gtest.h>

namespace {

using qeltest::lines;
using vmtest::GuestConfig;
using vmtest::GuestTest;

class FlashGuest : public GuestTest<FlashGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("flash"); }
};

// Nothing decodes the window, so every read there is 0xFF. A run that has
// not ended after a minute fails the case.
TEST_F(FlashGuest, NoEcAtTheWindowIsOneLine) {
    const std::string kTry380 = "Try window 0x380 (-XQ) or -B<hex>,\r\nor this machine has no EC of this kind\r\n";
    struct Case {
        const char* command;
        std::string report;
    };
    const Case cases[] = {
        {"qelflash /GETID", "no EC answers at the window 0xFF2C\r\n" + kTry380},
        {"qelflash /GETID -B380",
         "no EC answers at the window 0x380\r\n"
         "Try window 0xFF2C (no -B) or -B<hex>,\r\nor this machine has no EC of this kind\r\n"},
        {"qelflash /DUMP old.bin", "no EC answers at the window 0xFF2C\r\n" + kTry380},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const qeltest::RunResult run = guest().run(c.command, 60);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(vmtest::ends_with(run.out, c.report)) << run.out;
        EXPECT_FALSE(qeltest::contains(run.out, "EC enter Reset Mode")) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(guest().run("test -e old.bin").status, 1) << "a dump of no flash was left";
}

// The window's own ports held by a driver of this kernel: refused before any
// port is touched.
TEST_F(FlashGuest, WindowOnPortsARealDriverClaimsIsRefusedUntouched) {
    struct Case {
        const char* window;
        const char* report;
    };
    const Case cases[] = {
        {"-B3F8",
         "EC window ports 0x3F9-0x3FB are claimed by the kernel driver\r\n\"serial\": nothing was touched !!!\r\n"},
        {"-B5FF",
         "EC window ports 0x600-0x602 are claimed by the kernel driver\r\n\"ACPI PM1a_EVT_BLK\": nothing was "
         "touched !!!\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const vmtest::Traced run = vmtest::run_traced(guest(), std::string("qelflash /GETID ") + c.window);
        EXPECT_EQ(run.run.status, 1);
        EXPECT_TRUE(vmtest::ends_with(run.run.out, c.report)) << run.run.out;
        EXPECT_EQ(run.trace, "");
    }
}

// The kernel's i8042 driver holds port 0x64; -Y0D8 sends the pre-reset
// command there.
TEST_F(FlashGuest, PreResetCommandOnTheKeyboardDriversPortIsWarnedOf) {
    const qeltest::RunResult run = guest().run("qelflash /GETID -Y0D8");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = lines(run.out);
    ASSERT_GE(out.size(), 6u) << run.out;
    EXPECT_EQ(std::vector<std::string>(out.end() - 6, out.end() - 2),
              (std::vector<std::string>{"Warning: port 0x64 is used by the kernel driver \"keyboard\",\r",
                                        "which keeps talking to the EC while it is held in reset:\r",
                                        "the kernel will log EC timeouts until the machine is powered off\r",
                                        "no EC answers at the window 0xFF2C\r"}));
}

}  // namespace
