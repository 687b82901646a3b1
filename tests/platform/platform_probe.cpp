// A tiny program on the platform for the backend tests: it makes one 8-bit
// port read (port 0x80) and prints the value. The tests run it only against a
// board (QEL_BOARD set) or with all privilege dropped, to see the refusals.
//
//   platform_probe [--fail-status N]
//   platform_probe --kernel-claims   what the platform says kernel drivers hold
//                                    (the OHCI devices, port 0x66, the EC window)
//   platform_probe --privilege-advice  what ends the line of a refused iopl
//                                    (EPERM), for kernels that answer ENOSYS
//
// As a guard it refuses to run with I/O privilege and no board: nothing that
// starts it by mistake reaches this machine's ports. Root whose capabilities
// have lost CAP_SYS_RAWIO has no such privilege and may run it.
#include "platform.h"
#include "privilege.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// CAP_SYS_RAWIO (bit 17) lets iopl and /dev/mem succeed, for root too; the
// permitted set is asked, since anything in it could be made effective.
bool may_reach_ports() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapPrm:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 17) & 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QEL_BOARD") && may_reach_ports()) {
        const char line[] = "platform_probe: refusing to reach the hardware with I/O privilege\n";
        (void)!write(2, line, sizeof line - 1);
        return 3;
    }
    if (argc == 2 && std::strcmp(argv[1], "--kernel-claims") == 0) {
        for (BYTE device : {0x0A, 0x0B}) {
            const char* driver = pci_driver(0, device, 0);
            con_printf("pci %02X %s\n", device, driver ? driver : "none");
        }
        for (WORD port : {0x66, 0xFF2D}) {
            const char* driver = port_driver(port, port);
            con_printf("ports %04X %s\n", port, driver ? driver : "none");
        }
        sys_exit(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--privilege-advice") == 0) {
        con_printf("%s\n", qel::platform::privilege_advice(EPERM).c_str());
        sys_exit(0);
    }
    if (argc == 3 && std::strcmp(argv[1], "--fail-status") == 0) platform_fail_status(std::atoi(argv[2]));
    BYTE value = inportb(0x80);
    con_printf("in8 %02X\n", value);
    sys_exit(0);
}
