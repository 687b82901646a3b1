// Ports: the PIT and the BIOS tick from the board's virtual clock, every
// other port on the board.
#include "machine.h"

#include "platform.h"


namespace qel::dosemu {
namespace {

constexpr uint64_t kPitHz = 1193182;

bool is_pit(uint32_t port) { return port >= 0x40 && port <= 0x43; }

// The PIT input clock's count since the board's run began: the smallest
// count whose milliseconds, rounded down, are the board's clock_ms.
uint64_t pit_now() { return (static_cast<uint64_t>(clock_ms()) * kPitHz + 999) / 1000; }

// Counter 0 counts down from 65536 once per tick; 0 stands for 65536.
uint16_t pit_count() { return static_cast<uint16_t>(65536 - pit_now() % 65536); }


// Ctrl-C comes before the next instruction. A stop from inside a port or
// block hook leaves the emulator's instruction pointer behind what has run,
// so the stop is made from a code hook, where it is exact.
void count_access(Machine& m) {
    if (++m.port_accesses == m.options.ctrl_c_after) m.ctrl_c_due = true;
}

void on_instruction(uc_engine* uc, uint64_t, uint32_t, void* user) {
    if (static_cast<Machine*>(user)->ctrl_c_due) uc_emu_stop(uc);
}

uint32_t pit_in(Machine& m, uint32_t port) {
    if (port != 0x40) {
        stop(m, "a read of PIT port " + hex(port, 4) + " is not served");
        return 0xFF;
    }
    if (!m.pit_latched) m.pit_latch = pit_count();
    uint8_t value = m.pit_high_next ? m.pit_latch >> 8 : m.pit_latch & 0xFF;
    if (m.pit_high_next) m.pit_latched = false;
    m.pit_high_next = !m.pit_high_next;
    return value;
}

// Counter 0 in mode 2 or 3 with a reload of 0 (65536), and the latch
// command; nothing else is served.
void pit_out(Machine& m, uint32_t port, uint32_t value) {
    if (port == 0x40) return;  // the reload bytes
    if (port == 0x43 && (value == 0x34 || value == 0x36)) {
        m.pit_latched = m.pit_high_next = false;
        return;
    }
    if (port == 0x43 && value == 0x00) {
        m.pit_latch = pit_count();
        m.pit_latched = true;
        m.pit_high_next = false;
        return;
    }
    stop(m, "PIT write " + hex(value & 0xFF, 2) + " to port " + hex(port, 4) + " is not served");
}

std::string width_refusal(const char* what, uint32_t port, int size) {
    return std::to_string(size * 8) + "-bit " + what + " port " + hex(port, 4) + " is not served";
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.ended) return 0xFFFFFFFF;
    if (is_pit(port) && size == 1) return pit_in(m, port);
    if (size == 2 || is_pit(port)) {
        stop(m, width_refusal("IN from", port, size));
        return 0xFFFFFFFF;
    }
    uint32_t value = size == 1 ? inportb(static_cast<WORD>(port)) : inportd(static_cast<WORD>(port));
    count_access(m);
    return value;
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.ended) return;
    if (is_pit(port) && size == 1) return pit_out(m, port, value);
    if (size == 2 || is_pit(port)) return stop(m, width_refusal("OUT to", port, size));
    if (size == 1) {
        outportb(static_cast<WORD>(port), static_cast<BYTE>(value));
    } else {
        outportd(static_cast<WORD>(port), value);
    }
    count_access(m);
}

}  // namespace

uint32_t bios_tick_now() { return static_cast<uint32_t>(pit_now() / 65536); }

void install_ports(Machine& m) {
    uc_hook in_hook, out_hook;
    uc_hook_add(m.uc, &in_hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), &m, 1, 0, UC_X86_INS_IN);
    uc_hook_add(m.uc, &out_hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), &m, 1, 0, UC_X86_INS_OUT);
    // Only a run that presses Ctrl-C pays for a call at every instruction.
    if (m.options.ctrl_c_after >= 0) {
        uc_hook code_hook;
        uc_hook_add(m.uc, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), &m, 1, 0);
    }
}

}  // namespace qel::dosemu
