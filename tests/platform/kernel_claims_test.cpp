// What the Linux backend reads of the kernel's drivers, against sysfs and
// procfs trees this test makes: never the machine's own. The functions are
// checked directly, then the hardware backend through a probe that runs
// with all privilege dropped and QEL_SYSROOT naming the fake tree.
#include "kernel_claims.h"

#include "probe.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qel::platform::bound_pci_driver;
using qel::platform::claimed_ports;
using qel::platform::is_driver_claim;
using qel::platform::parse_ioports;
using qeltest::TempDir;

// A laptop's /proc/ioports: bus windows, PCI functions' and ACPI devices'
// resources with drivers' claims nested in them, firmware reservations.
const char* const kIoports =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0060-0060 : keyboard\n"
    "  0062-0062 : PNP0C09:00\n"
    "    0062-0062 : EC data\n"
    "  0064-0064 : keyboard\n"
    "  0066-0066 : PNP0C09:00\n"
    "    0066-0066 : EC cmd\n"
    "  0070-0077 : rtc0\n"
    "  0400-041f : pnp 00:02\n"
    "    0400-0403 : ACPI PM1a_EVT_BLK\n"
    "  0680-069f : pnp 00:02\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  e000-efff : PCI Bus 0000:01\n"
    "    e000-e0ff : 0000:01:00.0\n"
    "  f040-f05f : 0000:00:1f.4\n"
    "    f040-f05f : i801_smbus\n"
    "  ff00-fffe : pnp 00:05\n"
    "  fff0-fff0 : reserved\n";

// sysfs as the kernel lays it out: the bus's device entries are links to the
// device folders, whose driver link points at the driver's folder.
void add_pci_function(const fs::path& root, const std::string& name, const std::string& driver) {
    const fs::path device = root / "sys/devices/pci0000:00" / name;
    fs::create_directories(device);
    fs::create_directories(root / "sys/bus/pci/devices");
    fs::create_symlink("../../../devices/pci0000:00/" + name, root / "sys/bus/pci/devices" / name);
    if (driver.empty()) return;
    fs::create_directories(root / "sys/bus/pci/drivers" / driver);
    fs::create_symlink("../../../bus/pci/drivers/" + driver, device / "driver");
}

void make_tree(const fs::path& root) {
    add_pci_function(root, "0000:00:0a.0", "ohci-pci");
    add_pci_function(root, "0000:00:0b.0", "");
    add_pci_function(root, "0000:01:00.1", "snd_hda_intel");
    fs::create_directories(root / "proc");
    qeltest::write_file((root / "proc/ioports").string(), kIoports);
}

TEST(KernelClaims, DriverBoundToAPciFunction) {
    TempDir tmp;
    make_tree(tmp.path());
    const struct {
        int bus, device, function;
        std::optional<std::string> driver;
    } cases[] = {
        {0, 0x0A, 0, "ohci-pci"},
        {0, 0x0B, 0, std::nullopt},  // present, no driver bound
        {0, 0x0C, 0, std::nullopt},  // no such device
        {1, 0x00, 1, "snd_hda_intel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bound_pci_driver(tmp.path().string(), c.bus, c.device, c.function), c.driver)
            << c.bus << ":" << c.device << "." << c.function;
    }
    EXPECT_EQ(bound_pci_driver((tmp / "nothing"), 0, 0x0A, 0), std::nullopt);
}

TEST(KernelClaims, IoportsLinesParse) {
    auto regions = parse_ioports(std::string(kIoports) + "garbage line\n  zzzz-0001 : bad\n");
    ASSERT_EQ(regions.size(), 21u);
    EXPECT_EQ(regions[5].first, 0x62u);
    EXPECT_EQ(regions[5].depth, 2);
    EXPECT_EQ(regions[5].name, "EC data");
    EXPECT_EQ(regions[14].first, 0x0D00u);
    EXPECT_EQ(regions[14].last, 0xFFFFu);
    EXPECT_EQ(regions[14].depth, 0);
    EXPECT_EQ(regions[14].name, "PCI Bus 0000:00");
}

TEST(KernelClaims, WhatCountsAsADriversClaim) {
    const struct {
        const char* name;
        bool driver;
    } cases[] = {
        {"EC cmd", true},         {"keyboard", true},        {"i801_smbus", true},
        {"ACPI PM1a_EVT_BLK", true}, {"PCI conf1", true},    {"PCI Bus 0000:00", false},
        {"0000:00:1f.4", false},  {"PNP0C09:00", false},     {"ACPI0003:00", false},
        {"pnp 00:05", false},     {"reserved", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_driver_claim(c.name), c.driver) << c.name;
}

TEST(KernelClaims, TheFirstDriverOnAPortRange) {
    TempDir tmp;
    make_tree(tmp.path());
    const struct {
        uint32_t first, last;
        std::optional<std::string> driver;
    } cases[] = {
        {0x66, 0x66, "EC cmd"},
        {0x62, 0x62, "EC data"},
        {0x64, 0x64, "keyboard"},
        {0x5F, 0x60, "keyboard"},               // a range that reaches into a claim
        {0x61, 0x61, std::nullopt},             // inside the bus window only
        {0xFF2D, 0xFF2F, std::nullopt},         // a firmware reservation
        {0xE010, 0xE013, std::nullopt},         // a PCI function's ports with no driver on them
        {0xF050, 0xF050, "i801_smbus"},
        {0x0401, 0x0403, "ACPI PM1a_EVT_BLK"},
        {0x0CFC, 0x0CFF, "PCI conf1"},
    };
    for (const auto& c : cases) {
        auto claim = claimed_ports(tmp.path().string(), c.first, c.last);
        EXPECT_EQ(claim ? std::optional<std::string>(claim->name) : std::nullopt, c.driver) << std::hex << c.first;
    }
    EXPECT_FALSE(claimed_ports(tmp / "nothing", 0x66, 0x66)) << "no procfs: nothing known to be claimed";
}

// The hardware backend reads the tree QEL_SYSROOT names, before and without
// any privilege: the probe asks, with privilege dropped, and touches no port.
TEST(KernelClaims, HardwareBackendReadsTheTreeQelSysrootNames) {
    if (std::string why = platform_test::cannot_drop_privilege(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    make_tree(tmp / "root");
    const std::string probe = platform_test::probe_for_everyone(tmp);
    const std::string drop = platform_test::kAsNobody;
    auto r = platform_test::run_probe("--kernel-claims", {{"QEL_SYSROOT", tmp / "root"}}, drop, probe);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pci 0A ohci-pci\npci 0B none\nports 0066 EC cmd\nports FF2D none\n");
    EXPECT_EQ(r.err, "");
}

// The same laptop as a process without CAP_SYS_ADMIN sees it.
std::string zeroed(const std::string& ioports) {
    std::string text;
    for (const std::string& line : qeltest::lines(ioports)) {
        const size_t at = line.find_first_not_of(' ');
        text += line.substr(0, at) + "0000-0000" + line.substr(line.find(' ', at)) + "\n";
    }
    return text;
}

// root/proc/ioports holding text; none at all for nullopt.
void set_ioports(const fs::path& root, const std::optional<std::string>& text) {
    fs::remove(root / "proc/ioports");
    if (text) qeltest::write_file((root / "proc/ioports").string(), *text);
}

TEST(KernelClaims, IoportsThatShowNothingAreTold) {
    TempDir tmp;
    make_tree(tmp.path());
    const std::string path = tmp / "proc/ioports";
    const std::string hidden = path + " shows no port ranges\n(the kernel hides them without CAP_SYS_ADMIN)";
    const struct {
        std::optional<std::string> ioports;
        std::optional<std::string> why;
    } cases[] = {
        {kIoports, std::nullopt},
        {zeroed(kIoports), hidden},
        {"", hidden},
        {std::nullopt, "cannot read " + path + " (No such file or directory)"},
    };
    for (const auto& c : cases) {
        set_ioports(tmp.path(), c.ioports);
        EXPECT_EQ(qel::platform::ioports_hidden(tmp.path().string()), c.why) << c.ioports.value_or("(no file)");
    }
    EXPECT_TRUE(zeroed(kIoports).starts_with("0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n"));
}

// Root that cannot see the ranges (no CAP_SYS_ADMIN, or no CAP_DAC_OVERRIDE
// for an unreadable file) is warned once, however many claims are asked,
// and the run goes on; a user, whom the kernel always shows zeros and whose
// run stops at the privilege check, is not.
TEST(KernelClaims, HardwareBackendWarnsRootOnceWhenIoportsShowNothing) {
    if (std::string why = platform_test::cannot_drop_privilege(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    const std::string probe = platform_test::probe_for_everyone(tmp);
    const std::string as_root = "setpriv --inh-caps=-all --bounding-set=-all";
    const std::string seen = "pci 0A ohci-pci\npci 0B none\nports 0066 none\nports FF2D none\n";
    const struct {
        const std::string& as;
        std::optional<std::string> ioports;
        fs::perms mode;
        std::string err;  // PATH stands for root/proc/ioports
    } cases[] = {
        {as_root, zeroed(kIoports), fs::perms::owner_read,
         "platform_probe: warning: PATH shows no port ranges\n(the kernel hides them without CAP_SYS_ADMIN):\n"
         "which kernel drivers use the ports is not checked\n"},
        {as_root, kIoports, fs::perms::none,
         "platform_probe: warning: cannot read PATH (Permission denied):\n"
         "which kernel drivers use the ports is not checked\n"},
        {as_root, std::nullopt, fs::perms::none,
         "platform_probe: warning: cannot read PATH (No such file or directory):\n"
         "which kernel drivers use the ports is not checked\n"},
        {platform_test::kAsNobody, zeroed(kIoports), fs::perms::all, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path root = tmp / ("root" + std::to_string(++n));
        make_tree(root);
        set_ioports(root, c.ioports);
        if (c.ioports) fs::permissions(root / "proc/ioports", c.mode);
        const std::string path = (root / "proc/ioports").string();
        std::string err = c.err;
        if (size_t at = err.find("PATH"); at != std::string::npos) err.replace(at, 4, path);
        auto r = platform_test::run_probe("--kernel-claims", {{"QEL_SYSROOT", root.string()}}, c.as, probe);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, seen) << path;
        EXPECT_EQ(r.err, err) << path;
    }
}

}  // namespace
