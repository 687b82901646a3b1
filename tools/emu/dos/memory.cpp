// The machine's memory: page 0 (the vector table and the BIOS data), the
// program's own memory below 1 MB, and the board. Below 1 MB the board
// answers where it decodes an address (a controller's registers placed
// there); an access anywhere else that the program does not own stops the
// run. At 1 MB and above every access is the board's, as the bus there is.
#include "machine.h"

#include "board_bridge.h"
#include "runner.h"

#include <vector>

namespace qel::dosemu {
namespace {


// Page 0: the tick is brought up to the board's clock whenever the program
// reads it.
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

// Every address the machine serves fits 32 bits.
std::string address_name(uint64_t address) { return hex(static_cast<uint32_t>(address), 8); }

// The board takes whole aligned dwords, as the tools reach it.
bool board_access_ok(Machine& m, uint64_t address, unsigned size, const char* what) {
    if (emu::memory_access_served(address, size)) return true;
    stop(m, emu::memory_width_refusal(address, size, what));
    return false;
}

// Below 1 MB, outside the program's memory: the board's where it decodes
// the address, a stop anywhere else.
bool low_access_ok(Machine& m, uint64_t address, unsigned size, const char* what) {
    if (m.outcome.ended) return false;
    if (!qel::platform::board_decodes_memory(static_cast<DWORD>(address & ~3ull))) {
        stop(m, std::string("a ") + what + " of memory at " + address_name(address) +
                    " that neither the program nor the board owns");
        return false;
    }
    return board_access_ok(m, address, size, what);
}

template <uint32_t Base>
uint64_t low_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (!low_access_ok(m, Base + offset, size, "read")) return 0xFFFFFFFF;
    return emu::board_read(Base + offset);
}

template <uint32_t Base>
void low_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (low_access_ok(m, Base + offset, size, "write")) emu::board_write(Base + offset, static_cast<uint32_t>(value));
}

// At 1 MB and above only after the flat entry: the emulated CPU does not
// check real-mode segment limits, a 386 does.
bool high_access_ok(Machine& m, uint64_t address, unsigned size, const char* what) {
    if (m.outcome.ended) return false;
    if (!m.flat.entered) {
        stop(m, std::string("a ") + what + " of memory at " + address_name(address) + " before the flat-mode entry");
        return false;
    }
    return board_access_ok(m, address, size, what);
}

uint64_t high_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    uint64_t address = kLowMemory + offset;
    if (!high_access_ok(m, address, size, "read")) return 0xFFFFFFFF;
    return emu::board_read(address);
}

void high_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    uint64_t address = kLowMemory + offset;
    if (high_access_ok(m, address, size, "write")) emu::board_write(address, static_cast<uint32_t>(value));
}

// Memory the machine gives the program, filled with INT3 so that a jump
// into what it never wrote stops the run.
void map_owned(Machine& m, uint32_t start, uint32_t size) {
    uc_mem_map(m.uc, start, size, UC_PROT_ALL);
    std::vector<uint8_t> fill(size, kInt3);
    uc_mem_write(m.uc, start, fill.data(), fill.size());
}

template <uint32_t Base, uint32_t End>
void map_unowned(Machine& m) {
    uc_mmio_map(m.uc, Base, End - Base, low_read<Base>, &m, low_write<Base>, &m);
}

}  // namespace

// Below 1 MB the program owns the environment's page, its own 64 KB
// segment and nothing else; DOS's own handlers sit in one page at F000.
void install_memory(Machine& m) {
    constexpr uint32_t kEnv = kEnvSegment * 16, kProgram = kPspSegment * 16, kStubs = kStubSegment * 16;
    static_assert(kEnv == 0x1000 && kProgram > kEnv + 0x1000 && kStubs > kProgram + 0x10000);
    uc_mmio_map(m.uc, 0, sizeof m.page0, page0_read, &m, page0_write, &m);
    map_owned(m, kEnv, 0x1000);
    map_unowned<kEnv + 0x1000, kProgram>(m);
    map_owned(m, kProgram, 0x10000);
    map_unowned<kProgram + 0x10000, kStubs>(m);
    map_owned(m, kStubs, 0x1000);
    map_unowned<kStubs + 0x1000, kLowMemory>(m);
    uc_mmio_map(m.uc, kLowMemory, 0x100000000ull - kLowMemory, high_read, &m, high_write, &m);
}

}  // namespace qel::dosemu
