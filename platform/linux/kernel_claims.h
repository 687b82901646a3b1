// What the Linux kernel holds of the hardware the tools drive: the driver
// bound to a PCI function (sysfs) and the drivers' claims on I/O ports
// (procfs). Both are read under a root folder, QEL_SYSROOT (default "/"), so
// a test can point them at a tree of its own making.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::platform {

// QEL_SYSROOT, or "/" when it is unset or empty.
std::string system_root();

// The driver bound to PCI function 0000:bus:device.function (the last part of
// its sysfs driver link), or nullopt when none is bound or there is no such
// function.
std::optional<std::string> bound_pci_driver(const std::string& root, int bus, int device, int function);

// One line of /proc/ioports: a port range, its nesting depth and its owner.
struct PortRegion {
    uint32_t first = 0, last = 0;
    int depth = 0;
    std::string name;
};

// The regions of a /proc/ioports text in their order; lines that do not
// parse are skipped.
std::vector<PortRegion> parse_ioports(const std::string& text);

// Whether a region's owner is a driver that uses the ports, rather than a bus
// window ("PCI Bus 0000:00"), the resource of a PCI function ("0000:00:1f.0")
// or of an ACPI device ("PNP0C09:00") that a driver's claim nests in, or a
// firmware reservation ("pnp 00:05", "reserved").
bool is_driver_claim(const std::string& name);

// The first driver's claim in root/proc/ioports that covers one of the ports
// first..last; nullopt when there is none or the file cannot be read.
std::optional<PortRegion> claimed_ports(const std::string& root, uint32_t first, uint32_t last);

// Why root/proc/ioports tells nothing of drivers' claims: it cannot be read,
// or it shows no range but 0000-0000 (what the kernel shows a process
// without CAP_SYS_ADMIN, root in a container included). nullopt when it
// shows its ranges.
std::optional<std::string> ioports_hidden(const std::string& root);

}  // namespace qel::platform
