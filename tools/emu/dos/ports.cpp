// Ports: the PIT (pit.cpp) from the board's virtual clock, every other
// port on the board.
#include "machine.h"

#include "board_bridge.h"

namespace qel::dosemu {
namespace {

bool is_pit(uint32_t port) { return port >= 0x40 && port <= 0x43; }

// Ctrl-C and Ctrl-Break come before the next instruction. A stop from
// inside a port or block hook leaves the emulator's instruction pointer
// behind what has run, so the stop is made from a code hook, where it is
// exact.
void count_access(Machine& m) {
    ++m.port_accesses;
    if (m.port_accesses == m.options.ctrl_c_after) m.break_due = 0x23;
    if (m.port_accesses == m.options.ctrl_break_after) m.break_due = 0x1B;
}

void on_instruction(uc_engine* uc, uint64_t, uint32_t, void* user) {
    if (static_cast<Machine*>(user)->break_due) uc_emu_stop(uc);
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return 0xFFFFFFFF;
    if (is_pit(port) && size == 1) return pit_in(m, port);
    if (!emu::port_width_served(size) || is_pit(port)) {
        stop(m, emu::port_width_refusal("IN from", port, size));
        return 0xFFFFFFFF;
    }
    uint32_t value = emu::board_in(port, size);
    count_access(m);
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return;
    if (is_pit(port) && size == 1) return pit_out(m, port, value);
    if (!emu::port_width_served(size) || is_pit(port)) return stop(m, emu::port_width_refusal("OUT to", port, size));
    emu::board_out(port, size, value);
    count_access(m);
}

}  // namespace

void install_ports(Machine& m) {
    uc_hook in_hook, out_hook;
    uc_hook_add(m.uc, &in_hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &m, 1, 0, UC_X86_INS_IN);
    uc_hook_add(m.uc, &out_hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0, UC_X86_INS_OUT);
    // Only a run that presses Ctrl-C or Ctrl-Break pays for a call at every instruction.
    if (m.options.ctrl_c_after >= 0 || m.options.ctrl_break_after >= 0) {
        uc_hook code_hook;
        uc_hook_add(m.uc, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), &m, 1, 0);
    }
}

}  // namespace qel::dosemu
