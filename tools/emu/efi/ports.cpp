// Ports: every IN and OUT is the board's. The firmware's watchdog must be
// off before the first one: it would reset the machine in the middle of a
// flash. Ctrl-C comes after a given number of accesses, as the shell brings
// it: the execution-break event signalled and the key queued. And the
// flat-memory entry: the UEFI layer has nothing to enter, and asks CPUID
// 80000008h at that point; that question is the board's entry, as the
// other builds' entries are.
#include "machine.h"

#include "board_bridge.h"
#include "platform.h"

namespace qel::efiemu {
namespace {

constexpr uint16_t kCtrlC = 0x0003;
constexpr uint64_t kPhysicalWidthLeaf = 0x80000008;

void watchdog_armed(Machine& m) {
    stop(m, "a port was touched with the boot-services watchdog armed: firmware resets the machine after " +
                std::to_string(m.watchdog_s) + " s, in the middle of a flash");
}

// Whether the access goes to the board; the run stopped when not.
bool served(Machine& m, const char* what, uint32_t port, int size) {
    if (m.outcome.ended) return false;
    if (!emu::port_width_served(size)) {
        stop(m, emu::port_width_refusal(what, port, size));
        return false;
    }
    if (m.watchdog_s != 0) {
        watchdog_armed(m);
        return false;
    }
    return true;
}

void count_access(Machine& m) {
    if (++m.port_accesses != m.options.ctrl_c_after) return;
    m.break_signalled = true;
    m.keys.push_back(kCtrlC);
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (!served(m, "IN from", port, size)) return 0xFFFFFFFF;
    uint32_t value = emu::board_in(port, size);
    count_access(m);
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (!served(m, "OUT to", port, size)) return;
    emu::board_out(port, size, value);
    count_access(m);
}

// CPUID itself answers as the emulated processor does.
int on_cpuid(uc_engine*, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (!m.outcome.ended && (reg(m, UC_X86_REG_RAX) & 0xFFFFFFFF) == kPhysicalWidthLeaf) flat_mode_enter();
    return 0;
}

}  // namespace

void install_ports(Machine& m) {
    uc_hook hook;
    uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &m, 1, 0, UC_X86_INS_IN);
    uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(m.uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_cpuid), &m, 1, 0, UC_X86_INS_CPUID);
}

}  // namespace qel::efiemu
