// Where every hardware access goes. The table in force starts as the opener:
// its first call reads the environment, opens the board or the real hardware
// and the trace, and hands the call on to the table that backend put in
// force. From then on an access is one indirect call and one trace branch.
#include "backend.h"
#include "files.h"
#include "interrupts.h"
#include "posix_io.h"
#include "runner.h"
#include "trace.h"

#include <cstdlib>

namespace qel::platform {
namespace {

void open_from_environment();
extern BackendOps ops;

// The table in force while no backend is open. Each entry opens the backend
// and makes the access through the new table; the caller then traces it.
// Delay traces before its wait, so its entry goes round the public call.
constexpr BackendOps opener = {
    .in8 = [](WORD port) { open_from_environment(); return ops.in8(port); },
    .out8 = [](WORD port, BYTE value) { open_from_environment(); ops.out8(port, value); },
    .in32 = [](WORD port) { open_from_environment(); return ops.in32(port); },
    .out32 = [](WORD port, DWORD value) { open_from_environment(); ops.out32(port, value); },
    .read32 = [](DWORD address) { open_from_environment(); return ops.read32(address); },
    .write32 = [](DWORD address, DWORD value) { open_from_environment(); ops.write32(address, value); },
    .enter_flat = [] { open_from_environment(); ops.enter_flat(); },
    .delay = [](WORD ms) { open_from_environment(); delay(ms); },
    .gettime = [](struct time* t) { open_from_environment(); ops.gettime(t); },
    .clock_ms = [] { open_from_environment(); return ops.clock_ms(); },
    .close = [] {},
    .pci_driver = [](BYTE bus, BYTE device, BYTE function) {
        open_from_environment();
        return ops.pci_driver(bus, device, function);
    },
    .port_driver = [](WORD first, WORD last) { open_from_environment(); return ops.port_driver(first, last); },
    .phys_reachable = [](DWORD address) { open_from_environment(); return ops.phys_reachable(address); },
};

// A copy, not a pointer: one load per access instead of two.
constinit BackendOps ops = opener;  // declared above for the opener
bool backend_open = false;
int status_on_failure = 1;

void close_at_exit() { platform_close(); }

// QEL_BOARD set (even empty) means the virtual board, never the hardware:
// a test that meant a board must not reach the machine by a typo.
void open_from_environment() {
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(close_at_exit) == 0;
    backend_open = true;
    if (const char* dir = std::getenv("QEL_BOARD")) {
        open_board_backend(dir);
    } else {
        open_hardware_backend();
    }
    trace_open_from_environment();
}

}  // namespace

void use_backend(const BackendOps& table) { ops = table; }

int fail_status() { return status_on_failure; }

bool board_decodes_memory(DWORD address) {
    if (!backend_open) open_from_environment();
    return board_backend_decodes(address);
}

}  // namespace qel::platform

using namespace qel::platform;

BYTE inportb(WORD port) {
    BYTE value = ops.in8(port);
    if (trace_on) [[unlikely]] trace_port8("in8", port, value);
    return value;
}

void outportb(WORD port, BYTE value) {
    ops.out8(port, value);
    if (trace_on) [[unlikely]] trace_port8("out8", port, value);
}

DWORD inportd(WORD port) {
    DWORD value = ops.in32(port);
    if (trace_on) [[unlikely]] trace_port32("in32", port, value);
    return value;
}

void outportd(WORD port, DWORD value) {
    ops.out32(port, value);
    if (trace_on) [[unlikely]] trace_port32("out32", port, value);
}

DWORD phys_read32(DWORD address) {
    DWORD value = ops.read32(address);
    if (trace_on) [[unlikely]] trace_memory("rd32", address, value);
    return value;
}

void phys_write32(DWORD address, DWORD value) {
    ops.write32(address, value);
    if (trace_on) [[unlikely]] trace_memory("wr32", address, value);
}

void flat_mode_enter(void) {
    ops.enter_flat();
    if (trace_on) [[unlikely]] trace_flat();
}

// The line goes out before the wait, so a run stuck in its waits leaves a
// trace that is current.
void delay(WORD ms) {
    if (trace_on) [[unlikely]] trace_delay(ms);
    ops.delay(ms);
}

void gettime(struct time* t) { ops.gettime(t); }

const char* pci_driver(BYTE bus, BYTE device, BYTE function) { return ops.pci_driver(bus, device, function); }

const char* port_driver(WORD first, WORD last) { return ops.port_driver(first, last); }

BYTE phys_reachable(DWORD address) { return ops.phys_reachable(address); }

DWORD clock_ms(void) { return ops.clock_ms(); }

void platform_fail_status(int status) { status_on_failure = status; }

void platform_close(void) {
    if (!backend_open) return;
    trace_close();
    ops.close();
    ops = opener;
    backend_open = false;
}

void sys_exit(int status) {
    close_all_files();
    platform_close();
    interrupts_restore();
    std::exit(status);
}
