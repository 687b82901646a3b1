// Kernel drivers on the EC's ports, as the platform reports them (the board's
// --port-driver): named before the EC is taken, and a claim on the window
// itself refused before any port is touched.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

using namespace qeltest;

namespace {

// Runs the flash tool on virtual boards that report a kernel driver's claim, given as hex ports
// and a driver name, and checks what the claim does to the run. A claim on a port of the pre-reset
// command adds one warning and changes nothing else; a claim that touches the EC window ends the
// run with status 1. Console text shows the decision, while the bus trace, the flash and the
// board's own keys show whether the hardware was reached. The expected warning is built here with
// its exact line breaks, since the tests compare it byte for byte.
std::string warning(const char* port, const char* driver) {
    return std::string("Warning: port ") + port + " is used by the kernel driver \"" + driver +
           "\",\r\nwhich keeps talking to the EC while it is held in reset:\r\nthe kernel will log EC timeouts until the "
           "machine is powered off\r\n";
}

struct ClaimCase {
    const char* claim;              // --port-driver
    std::vector<std::string> args;  // after /GETID
    std::string warning;            // "" when none is due
};

TEST(KernelPorts, ADriverOnThePreResetCommandsPortsIsNamedAndTheRunGoesOn) {
    QEL_LINUX_ONLY("kernel drivers and their port claims are Linux's; on DOS nothing else owns the ports");
    // Without options the command uses ports 0x66 and 0x62; with -Y0D8 it uses 0x64 and 0x60, so
    // the same claim can be due a warning in one run and not in the other. A claim on 60-64 covers
    // both ports of its pair and still gives one warning, naming 0x64.
    const ClaimCase cases[] = {
        {"66:EC cmd", {}, warning("0x66", "EC cmd")},
        {"62:EC data", {}, warning("0x62", "EC data")},
        {"60-64:keyboard", {"-Y0D8"}, warning("0x64", "keyboard")},
        {"60:keyboard", {"-Y0D8"}, warning("0x60", "keyboard")},
        // Not the ports the pre-reset command goes to, and the port below the window.
        {"64:keyboard", {}, ""},
        {"62:EC data", {"-Y0D8"}, ""},
        {"FF2C:pnp-like", {}, ""},
    };
    FlashBoard plain("DA13");
    // The baseline comes from the same chip and command with no claim. It is compared only with
    // cases that add no options, because -Y0D8 moves the command to other ports.
    const std::string plain_trace = plain.run({"/GETID"}).trace;
    for (const auto& c : cases) {
        std::vector<std::string> args = {"/GETID"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        FlashBoard board("DA13", {"--port-driver", c.claim});
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, 0) << c.claim;
        EXPECT_NE(r.result.out.find("Operation OK"), std::string::npos) << c.claim;
        // One warning line, before the EC is taken; asking is no bus access.
        const size_t at = r.result.out.find("Warning");
        if (c.warning.empty()) {
            EXPECT_EQ(at, std::string::npos) << c.claim << "\n" << r.result.out;
        } else {
            // A missing warning leaves at as npos, and substr throws when it starts past the end;
            // the clamp turns that into an empty string and an ordinary failed comparison.
            EXPECT_EQ(r.result.out.substr(std::min(at, r.result.out.size()), c.warning.size()), c.warning) << c.claim;
            EXPECT_EQ(r.result.out.find("Warning", at + 1), std::string::npos) << c.claim;
            EXPECT_LT(at, r.result.out.find("EC enter Reset Mode")) << c.claim;
        }
        if (c.args.empty()) {
            EXPECT_EQ(r.trace, plain_trace) << c.claim;
        }
    }
}

TEST(KernelPorts, ADriverOnTheWindowIsRefusedWithNothingTouched) {
    QEL_LINUX_ONLY("kernel drivers and their port claims are Linux's; on DOS nothing else owns the ports");
    // The window is the three ports after its base, so -B380 gives 0x381-0x383. One shared port is
    // enough: FF2F and 383 are each the last of their window, and the refusal still names all
    // three.
    const struct {
        const char* ports;  // the claim
        const char* driver;
        std::vector<std::string> args;
        const char* window;  // as the refusal names it
    } cases[] = {
        {"FF2D-FF2F", "it87", {}, "0xFF2D-0xFF2F"},
        {"FF2F", "it87", {}, "0xFF2D-0xFF2F"},
        {"FF00-FFFE", "a wide claim", {}, "0xFF2D-0xFF2F"},
        {"383", "it87", {"-B380"}, "0x381-0x383"},
    };
    for (const auto& c : cases) {
        FlashBoard board("DA13", {"--port-driver", std::string(c.ports) + ":" + c.driver});
        std::vector<std::string> args = {"/FLASH"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("image.bin");
        write_file(board.file("image.bin"), pattern(0x1000));
        const std::string before = board.flash();
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, 1) << c.ports;
        const std::string refusal = std::string("EC window ports ") + c.window +
                                    " are claimed by the kernel driver\r\n\"" + c.driver +
                                    "\": nothing was touched !!!\r\n";
        // Checked first because the subtraction below is unsigned and would wrap on shorter
        // output.
        ASSERT_GE(r.result.out.size(), refusal.size()) << r.result.out;
        EXPECT_EQ(r.result.out.substr(r.result.out.size() - refusal.size()), refusal) << r.result.out;
        EXPECT_EQ(r.trace, "") << c.ports;
        EXPECT_EQ(board.flash(), before) << c.ports;
        auto keys = board.show();
        EXPECT_EQ(keys["accesses"], "0") << c.ports;
        EXPECT_EQ(keys["watchdog"], "on") << c.ports;
    }
}

}  // namespace
