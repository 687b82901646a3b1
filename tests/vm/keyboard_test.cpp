// usbkeys on a real kernel: the controllers with no driver, bound to
// ohci-pci, released as the README says, with iomem=relaxed, and devices at
// 0x0A that are not an OHCI controller.
#include "guest_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using qeltest::contains;
using qeltest::lines;
using vmtest::Facts;
using vmtest::facts;
using vmtest::Guest;
using vmtest::GuestConfig;
using vmtest::GuestTest;

struct Switch {
    const char* option;
    int status;
    const char* report;
    bool enabled;
};

// -d first, so that -e and the last -d each change the bit whatever it was.
constexpr Switch kSwitches[] = {
    {"-d", 1, "OHCI KB Disable ok.\n", false},
    {"-e", 0, "OHCI KB Enable ok.\n", true},
    {"-d", 1, "OHCI KB Disable ok.\n", false},
};

// Each switch changes bit 2 of both HcControl and nothing else the monitor
// sees; warning is the line the run must print before its report ("" none).
void expect_switches(Guest& guest, const std::string& warning = "") {
    for (const Switch& s : kSwitches) {
        SCOPED_TRACE(std::string("usbkeys ") + s.option);
        const Facts before = facts(guest);
        const qeltest::RunResult run = guest.run(std::string("usbkeys ") + s.option);
        EXPECT_EQ(run.status, s.status);
        EXPECT_TRUE(vmtest::ends_with(run.out, s.report)) << run.out;
        if (warning.empty()) {
            EXPECT_FALSE(contains(run.out, "Warning")) << run.out;
        } else {
            EXPECT_TRUE(contains(run.out, warning)) << run.out;
        }
        EXPECT_FALSE(contains(run.out, "Error")) << run.out;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(facts(guest), with_periodic_list(before, s.enabled));
    }
}

class KeyboardGuest : public GuestTest<KeyboardGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("keyboard"); }
};

TEST_F(KeyboardGuest, WithNoDriverEverBoundOnlyBit2Changes) {
    ASSERT_EQ(guest().run("test -e /sys/module/ohci_pci").status, 1) << "ohci-pci was loaded before this case";
    expect_switches(guest());
}

TEST_F(KeyboardGuest, BoundOhciPciIsRefusedWithTheUnbindAdviceAndNothingChanges) {
    ASSERT_TRUE(vmtest::bind_ohci_pci(guest()));
    const Facts before = facts(guest());
    const vmtest::Traced run = vmtest::run_traced(guest(), "usbkeys -d");
    EXPECT_EQ(run.run.status, 2);
    EXPECT_TRUE(vmtest::ends_with(run.run.out, " Error: the kernel keeps the registers of PCI device 0x0A\n"
                                               " for its ohci-pci driver; use the DOS build, or release it:\n"
                                               "  echo 0000:00:0a.0 > /sys/bus/pci/drivers/ohci-pci/unbind\n"))
        << run.run.out;
    // The switch is not made, so no warning that it is made behind the driver.
    EXPECT_FALSE(contains(run.run.out, "Warning")) << run.run.out;
    EXPECT_FALSE(contains(run.trace, "wr32")) << run.trace;
    EXPECT_EQ(facts(guest()), before);
}

TEST_F(KeyboardGuest, AfterTheReadmesUnbindOnlyBit2Changes) {
    ASSERT_TRUE(vmtest::bind_ohci_pci(guest()));
    ASSERT_TRUE(vmtest::unbind_as_readme(guest()));
    expect_switches(guest());
}

// iomem=relaxed lets /dev/mem reach registers a driver holds: the switch is
// made behind ohci-pci, which goes on driving the controllers without
// noticing that their periodic lists stopped.
class RelaxedGuest : public GuestTest<RelaxedGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("relaxed", "iomem=relaxed"); }
};

TEST_F(RelaxedGuest, BoundOhciPciIsWarnedOfAndTheSwitchIsMade) {
    ASSERT_TRUE(vmtest::bind_ohci_pci(guest()));
    expect_switches(guest(), " Warning: PCI device 0x0A is driven by the kernel's ohci-pci driver");
    const Facts switched_off = facts(guest());
    guest().run("sleep 2");
    EXPECT_EQ(facts(guest()), switched_off) << "the kernel put HcControl back";
    EXPECT_EQ(vmtest::bound_driver(guest(), vmtest::kOhci0), "ohci-pci");
    EXPECT_EQ(vmtest::bound_driver(guest(), vmtest::kOhci1), "ohci-pci");
}

// What the guest's USB keyboard gives while a key is typed: the bytes that
// reader got from its event device, opened before the key and closed after
// seconds. One event is 24 bytes.
size_t typed_bytes(Guest& guest, const std::string& reader, int seconds) {
    guest.run("rm -f keys; (timeout " + std::to_string(seconds) + " " + reader +
              " \"$(cat keyboard)\" >keys & echo $! >reader)");
    guest.run("timeout 30 sh -c 'until ls -l /proc/$(cat reader)/fd | grep -q /dev/input; do sleep 0.1; done'");
    guest.type_key("a");
    guest.run("timeout 60 sh -c 'while [ -e /proc/$(cat reader) ]; do sleep 0.1; done'");
    return std::strtoul(guest.run("stat -c %s keys").out.c_str(), nullptr, 10);
}

// The switch does what it is for: keys no longer reach the kernel, then do again.
TEST_F(RelaxedGuest, TheUsbKeyboardFallsSilentAndTypesAgain) {
    ASSERT_TRUE(vmtest::bind_ohci_pci(guest()));
    ASSERT_EQ(guest().run("modprobe usbhid && modprobe hid-generic && modprobe evdev && timeout 30 sh -c "
                          "'until grep -l \"USB Keyboard\" /sys/class/input/event*/device/name; do sleep 0.1; done' "
                          "| sed 's|/sys/class/input/\\([^/]*\\)/.*|/dev/input/\\1|' >keyboard")
                  .status,
              0);
    for (const char* option : {"-e", "-d", "-e"}) {
        SCOPED_TRACE(std::string("usbkeys ") + option);
        guest().run(std::string("usbkeys ") + option);
        if (option[1] == 'd') {
            EXPECT_EQ(typed_bytes(guest(), "cat", 3), 0u) << "a key got through";
        } else {
            EXPECT_EQ(typed_bytes(guest(), "head -c 24", 30), 24u) << "no key got through";
        }
    }
}

// Something other than an OHCI controller at device 0x0A: refused before
// anything is changed, with only configuration reads on the bus.
void expect_identity_refusal(Guest& guest, const std::string& message) {
    const Facts before = facts(guest);
    const vmtest::Traced run = vmtest::run_traced(guest, "usbkeys -d");
    EXPECT_EQ(run.run.status, 2);
    EXPECT_TRUE(vmtest::ends_with(run.run.out, message + "\n")) << run.run.out;
    for (const std::string& access : lines(run.trace)) {
        SCOPED_TRACE(access);
        EXPECT_TRUE(access.rfind("out32 0CF8 ", 0) == 0 || access.rfind("in32 0CFC ", 0) == 0);
    }
    EXPECT_FALSE(run.trace.empty());
    EXPECT_EQ(facts(guest), before);
}

class UhciGuest : public GuestTest<UhciGuest> {
public:
    static GuestConfig config() {
        return {"uhci-at-0a", {"piix3-usb-uhci,addr=0a.0", "pci-ohci,addr=0b.0"}, ""};
    }
};

TEST_F(UhciGuest, IsNotAnOhciController) {
    char line[160];
    std::snprintf(line, sizeof line,
                  " Error: PCI device 0x0A is not an OHCI controller\n (class 0C0300, vendor/device = %08X)",
                  guest().pci(vmtest::kOhci0).id);
    expect_identity_refusal(guest(), line);
}

class NoDeviceGuest : public GuestTest<NoDeviceGuest> {
public:
    static GuestConfig config() { return {"nothing-at-0a", {"pci-ohci,addr=0b.0"}, ""}; }
};

TEST_F(NoDeviceGuest, IsNoOhciController) {
    ASSERT_EQ(guest().pci(vmtest::kOhci0).device, -1);
    expect_identity_refusal(guest(), " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF),\n so no OHCI controller");
}

}  // namespace
