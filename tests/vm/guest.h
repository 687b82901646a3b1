// A QEMU guest (TCG, no KVM) booting Debian's kernel with an initramfs of this
// build's Linux programs (initramfs.sh, init.sh). The tools run inside it on
// the guest's emulated hardware; the test reads that hardware's state through
// QEMU's monitor, never through the tools.
//
// Every wait is bounded: a boot that does not come up, a command that does not
// answer, a monitor that does not reply fails the test and the guest is killed.
#pragma once

#include "tool_run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vmtest {

// What the guest's machine holds and how its kernel starts.
struct GuestConfig {
    std::string name;                  // names the guest in the test's messages
    std::vector<std::string> devices;  // -device arguments
    std::string kernel_args;           // added to the kernel's command line
};

// Two OHCI controllers at devices 0x0A and 0x0B, a USB keyboard on the first.
GuestConfig two_controllers(const std::string& name, const std::string& kernel_args = "");

// One function on the guest's PCI bus as the monitor shows it.
struct PciFunction {
    int device = -1;     // -1: nothing there
    uint32_t id = 0;     // device << 16 | vendor, as the dword at register 0
    uint32_t bar0 = 0;   // memory address of BAR0, 0 when it maps none
};

// The HMP monitor on a unix socket.
class Monitor {
public:
    Monitor() = default;
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;
    // Connects to path (waiting for QEMU to make it) and reads the greeting.
    bool connect(const std::string& path, std::string* error);
    // The text a command printed, or "" with *error set.
    std::string command(const std::string& line, std::string* error);

private:
    std::string read_to_prompt(std::string* error);
    int fd_ = -1;
};

class Guest {
public:
    // Boots the guest and waits for its init to report ready.
    explicit Guest(const GuestConfig& config);
    ~Guest();
    Guest(const Guest&) = delete;
    Guest& operator=(const Guest&) = delete;

    // Whether the boot came up; why not in error().
    bool up() const { return up_; }
    const std::string& error() const { return error_; }
    double boot_seconds() const { return boot_seconds_; }
    const std::string& kernel_release() const { return kernel_release_; }

    // Runs a shell command line in the guest (as root, in /tmp) and returns
    // its standard output, standard error and exit status byte for byte.
    qeltest::RunResult run(const std::string& command, int timeout_s = 120);
    // A file of the guest, or "" when it does not exist.
    std::string file(const std::string& path);

    // Facts of the guest's hardware, read by the monitor.
    uint32_t memory32(uint32_t address);
    uint8_t port8(uint16_t port);
    PciFunction pci(int device);
    // HcControl of the OHCI controller at device (BAR0 + 4).
    uint32_t hc_control(int device);

    // A key pressed and released on the guest's keyboard (QEMU's name: "a").
    void type_key(const std::string& key);

private:
    bool boot(const GuestConfig& config);
    bool start(std::vector<std::string> args, const std::string& qemu_log);
    bool wait_line(const std::string& prefix, int timeout_s, std::string* line);
    std::string monitor(const std::string& line);
    uint32_t monitor_number(const std::string& line, const std::string& marker);
    void fail(const std::string& what);

    int pid_ = -1;
    int to_guest_ = -1;
    int from_guest_ = -1;
    std::string pending_;   // console bytes not yet split into lines
    std::string log_path_;  // everything the console printed
    Monitor monitor_;
    bool up_ = false;
    std::string error_;
    double boot_seconds_ = 0;
    std::string kernel_release_;
    int next_id_ = 1;
    std::string dir_;  // the guest's own temporary folder: its socket and logs
};

// The kernel the guests boot ("" when there is none) and their initramfs,
// in build/vm.
std::string kernel_image();
std::string initramfs_image();

}  // namespace vmtest
