// Ports and memory: the PIT and the BIOS tick from the board's virtual
// clock, every other port and the memory at 1 MB and above on the board.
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

uint32_t bios_tick_now() { return static_cast<uint32_t>(pit_now() / 65536); }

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

// Page 0: the vector table and the BIOS data; the tick is brought up to
// the board's clock whenever the program reads it.
uint64_t page0_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (offset + size > kBiosTick && offset < kBiosTick + 4) {
        uint32_t tick = bios_tick_now();
        for (int i = 0; i < 4; ++i) m.page0[kBiosTick + i] = static_cast<uint8_t>(tick >> (8 * i));
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < size && offset + i < sizeof m.page0; ++i) value |= uint64_t{m.page0[offset + i]} << (8 * i);
    return value;
}

void page0_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    for (unsigned i = 0; i < size && offset + i < sizeof m.page0; ++i) m.page0[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every address the board's memory is mapped at fits 32 bits.
std::string address_name(uint64_t address) { return hex(static_cast<uint32_t>(address), 8); }

// Memory at 1 MB and above is the board's, reachable only after the flat
// entry and only by whole aligned dwords, as the tools reach it.
bool high_access_ok(Machine& m, uint64_t address, unsigned size, const char* what) {
    if (m.ended) return false;
    if (!m.flat.entered) {
        stop(m, std::string("a ") + what + " of memory at " + address_name(address) + " before the flat-mode entry");
        return false;
    }
    if (size != 4 || (address & 3) != 0) {
        stop(m, std::string("a ") + std::to_string(size * 8) + "-bit " + what + " of memory at " + address_name(address) +
                    " is not served");
        return false;
    }
    return true;
}

uint64_t high_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    uint64_t address = kLowMemory + offset;
    if (!high_access_ok(m, address, size, "read")) return 0xFFFFFFFF;
    return phys_read32(static_cast<DWORD>(address));
}

void high_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    uint64_t address = kLowMemory + offset;
    if (high_access_ok(m, address, size, "write")) phys_write32(static_cast<DWORD>(address), static_cast<DWORD>(value));
}

}  // namespace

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

void install_memory(Machine& m) {
    uc_mmio_map(m.uc, 0, sizeof m.page0, page0_read, &m, page0_write, &m);
    uc_mmio_map(m.uc, kLowMemory, 0x100000000ull - kLowMemory, high_read, &m, high_write, &m);
}

}  // namespace qel::dosemu
