// The machine's memory and its faults. Long mode needs paging: the page
// tables identity-map the board's 4 GiB and the slots of the images a
// program loads in 2 MB pages, and each region of the program's own memory
// in 4 KB pages; nothing else is present (nor an empty slot to the
// emulator), so a
// reach into memory the program does not own is a page fault that stops
// the run, named. The emulator's own protections keep code and data apart
// (no execution outside code, no write to code or to the firmware's
// tables), and the board's memory, all of it below 4 GiB, is served by
// callbacks into the platform library: whole aligned dwords only.
#include "machine.h"

#include "board_bridge.h"

#include <algorithm>
#include <array>
#include <map>

namespace qel::efiemu {
namespace {

// In a page-directory entry kLarge makes the entry map 2 MB itself instead of pointing to a
// further table.
constexpr uint64_t kPresent = 1, kWritable = 2, kLarge = 0x80;
constexpr uint64_t kCr0 = 0x1 | 0x2 | 0x10 | 0x20 | 0x10000 | 0x80000000ull;  // PE MP ET NE WP PG
constexpr uint64_t kCr4 = 0x20 | 0x200 | 0x400;  // PAE, OSFXSR, OSXMMEXCPT: SSE as firmware leaves it

// Four-level page tables built on the host, then written into the machine.
class PageTables {
public:
    PageTables() : root_(table()) {}

    // Walks four levels, nine address bits each, making absent tables on the way. kImage,
    // 0x1'0010'0000, takes entries 0, 4, 0 and 256. The address must be 4 KB aligned, because the
    // flags share the entry's low bits.
    void map_4k(uint64_t address) {
        uint64_t pd = child(child(root_, index(address, 39)), index(address, 30));
        entry(child(pd, index(address, 21)), index(address, 12)) = address | kPresent | kWritable;
    }

    void map_2m(uint64_t address) {
        uint64_t pd = child(child(root_, index(address, 39)), index(address, 30));
        entry(pd, index(address, 21)) = address | kPresent | kWritable | kLarge;
    }

    uint64_t root() const { return root_; }

    // Tables are numbered without gaps from kPageTables, so one mapping sized by their count holds
    // them all. A table made after this call would not reach the machine.
    void write(uc_engine* uc) const {
        uc_mem_map(uc, kPageTables, tables_.size() * 0x1000, UC_PROT_READ | UC_PROT_WRITE);
        for (const auto& [address, entries] : tables_) uc_mem_write(uc, address, entries.data(), 0x1000);
    }

private:
    static int index(uint64_t address, int shift) { return static_cast<int>((address >> shift) & 511); }

    uint64_t table() {
        // The address comes from the count before the insertion on the next line raises it: the
        // root gets kPageTables and the next table the page after it.
        uint64_t address = kPageTables + 0x1000 * tables_.size();
        tables_[address].fill(0);
        return address;
    }

    uint64_t& entry(uint64_t table, int i) { return tables_[table][i]; }

    uint64_t child(uint64_t parent, int i) {
        if (!(entry(parent, i) & kPresent)) {
            uint64_t made = table();
            entry(parent, i) = made | kPresent | kWritable;
        }
        // Masks the flags off to leave the table's address: 0x1'F000'1003 becomes 0x1'F000'1000.
        return entry(parent, i) & ~uint64_t{0xFFF};
    }

    // Declared before root_, whose initializer calls table() and so needs this map already
    // constructed.
    std::map<uint64_t, std::array<uint64_t, 512>> tables_;
    uint64_t root_;
};

// The range must fit inside one region. Comparing offsets instead of end addresses keeps a huge
// size from wrapping around. Eight bytes at 0x1'0003'FFFC start in the firmware's tables and end
// in the pool next to them, so they belong to neither and the result is null.
const Region* region_of(Machine& m, uint64_t address, uint64_t size) {
    for (const Region& r : m.owned)
        if (address >= r.start && size <= r.size && address - r.start <= r.size - size) return &r;
    return nullptr;
}

// The board is mapped from 0, so the offset the emulator passes is also the physical address. Once
// the run has ended a read gives all ones and does not touch the board.
uint64_t board_mmio_read(uc_engine*, uint64_t address, unsigned size, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return 0xFFFFFFFF;
    if (!emu::memory_access_served(address, size)) {
        stop(m, emu::memory_width_refusal(address, size, "read"));
        return 0xFFFFFFFF;
    }
    return emu::board_read(address);
}

void board_mmio_write(uc_engine*, uint64_t address, unsigned size, uint64_t value, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return;
    if (!emu::memory_access_served(address, size)) return stop(m, emu::memory_width_refusal(address, size, "write"));
    emu::board_write(address, static_cast<uint32_t>(value));
}

// A page fault: the address the program reached, named by what is there.
std::string fault_at(Machine& m, uint64_t address) {
    // Each unserved field has a page of its own, so rounding down finds its name whatever offset
    // the program added to the pointer.
    uint64_t page = address & ~uint64_t{0xFFF};
    auto field = m.unserved_data.find(page);
    if (field != m.unserved_data.end()) return field->second + " is not served";
    // The 64 KB just below the stack, from 0x1'01FD'0000 up to 0x1'01FE'0000, count as overflow; a
    // reach further down is reported as memory not owned.
    if (address >= kStackTop - kStackSize - 0x10000 && address < kStackTop - kStackSize)
        return "the stack overflowed its " + std::to_string(kStackSize / 1024) + " KB";
    if (address >= kOpaque && address < kUnservedData)
        return "the program reached through a handle the firmware gave (" + emu::hex(address, 9) + ")";
    return "an access to memory at " + emu::hex(address, 9) + ", which the program does not own";
}

void on_exception(uc_engine*, uint32_t number, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return;
    uint64_t at = rip(m);
    if (number == 14) {
        uint64_t address = reg(m, UC_X86_REG_CR2);
        // A faulting address equal to RIP means the fetch itself failed, not a data access by the
        // instruction.
        if (address == at) return stop(m, "the program jumped to " + where(m, at) + ", outside its own code (a wild jump)");
        return stop(m, fault_at(m, address) + " (at " + where(m, at) + ")");
    }
    // RIP is already past the one-byte INT3, so the trap's address is one less. run_trap gets the
    // first chance, and an INT3 it does not take is a wild jump.
    if (number == 3 && run_trap(m, at - 1)) return;
    if (number == 3) return stop(m, "the program ran into INT3 fill at " + where(m, at - 1) + " (a wild jump)");
    if (number == 6) {
        uint8_t bytes[4] = {};
        // If the four bytes do not lie within one region the read fails and the message shows
        // zeros.
        guest_read(m, at, bytes, sizeof bytes);
        std::string code;
        for (uint8_t b : bytes) code.append(code.empty() ? "" : " ").append(emu::hex(b, 2));
        return stop(m, "an instruction it cannot emulate at " + where(m, at) + " (" + code + ")");
    }
    // Vectors below 32 are the processor's own exceptions; from there up the number is shown in
    // hex, as an INT instruction is written.
    if (number < 32) return stop(m, "the processor raised exception " + std::to_string(number) + " at " + where(m, at));
    stop(m, "INT " + emu::hex(number, 2) + "h is not served (at " + where(m, at) + ")");
}

// A read or write where nothing is mapped: the emulator finds it before the
// page tables would, so it is named here as a page fault would be.
bool on_unmapped(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    stop(m, fault_at(m, address) + " (at " + where(m, rip(m)) + ")");
    // False tells the emulator that the access was not resolved, so it is not retried.
    return false;
}

bool on_protection(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (type == UC_MEM_FETCH_PROT) {
        stop(m, "the program jumped to " + where(m, address) + ", outside its own code (a wild jump)");
    } else {
        // The hook is installed for fetches and writes alone, so this branch is a write to mapped
        // memory that lacks write permission.
        const Region* r = region_of(m, address, 1);
        stop(m, "a write to " + (r ? r->name : std::string("memory")) + " at " + where(m, address) + " (at " +
                    where(m, rip(m)) + ")");
    }
    return false;
}

}  // namespace

void map_region(Machine& m, uint64_t start, uint64_t size, uint32_t perms, const std::string& name) {
    uc_mem_map(m.uc, start, size, perms);
    // This record feeds the page tables, the fault messages and the guest_ checks, so memory
    // mapped without it would be absent from all three.
    m.owned.push_back({start, size, perms, name});
}

void install_memory(Machine& m) {
    uc_mmio_map(m.uc, 0, kBoardTop, board_mmio_read, &m, board_mmio_write, &m);
    PageTables tables;
    for (uint64_t at = 0; at < kBoardTop; at += 0x200000) tables.map_2m(at);
    // The slots of the images the program may load, mapped (and so owned)
    // only while one is there.
    for (uint64_t at = kChildren; at < kChildrenEnd; at += 0x200000) tables.map_2m(at);
    for (const Region& r : m.owned)
        for (uint64_t at = r.start; at < r.start + r.size; at += 0x1000) tables.map_4k(at);
    tables.write(m.uc);
    set_reg(m, UC_X86_REG_CR3, tables.root());
    set_reg(m, UC_X86_REG_CR4, kCr4);
    set_reg(m, UC_X86_REG_CR0, kCr0);
    uc_hook hook;
    uc_hook_add(m.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_exception), &m, 1, 0);
    uc_hook_add(m.uc, &hook, UC_HOOK_MEM_WRITE_PROT | UC_HOOK_MEM_FETCH_PROT, reinterpret_cast<void*>(on_protection),
                &m, 1, 0);
    uc_hook_add(m.uc, &hook, UC_HOOK_MEM_READ_UNMAPPED | UC_HOOK_MEM_WRITE_UNMAPPED, reinterpret_cast<void*>(on_unmapped),
                &m, 1, 0);
}

bool guest_read(Machine& m, uint64_t address, void* out, size_t size) {
    // A size of zero succeeds whatever the address is, null included.
    return size == 0 || (region_of(m, address, size) && uc_mem_read(m.uc, address, out, size) == UC_ERR_OK);
}

bool guest_write(Machine& m, uint64_t address, const void* data, size_t size) {
    const Region* r = region_of(m, address, size);
    // uc_mem_write ignores the mapping's protections, so the region's own permissions are tested
    // here; without that the firmware could write into the program's code on its behalf.
    return size == 0 || (r && (r->perms & UC_PROT_WRITE) && uc_mem_write(m.uc, address, data, size) == UC_ERR_OK);
}

bool guest_write64(Machine& m, uint64_t address, uint64_t value) { return guest_write(m, address, &value, 8); }

bool guest_owns(Machine& m, uint64_t address, uint64_t size, bool writable) {
    const Region* r = region_of(m, address, size);
    return size == 0 || (r && (!writable || (r->perms & UC_PROT_WRITE)));
}

bool guest_string16(Machine& m, uint64_t address, std::u16string* out, size_t max) {
    out->clear();
    char16_t piece[256];
    while (out->size() < max) {
        const Region* r = region_of(m, address, 2);
        if (!r) return false;
        // Reading stops at the region's end, and the next round looks the address up again, so a
        // string may run on into an adjoining region. The two-byte lookup above ensures room for
        // at least one character, so each round advances. A 300-character string takes two rounds
        // and ends at index 44 of the second.
        uint64_t room = (r->start + r->size - address) / 2;
        size_t count = static_cast<size_t>(std::min<uint64_t>({room, uint64_t{std::size(piece)}, uint64_t{max - out->size()}}));
        uc_mem_read(m.uc, address, piece, count * 2);
        for (size_t i = 0; i < count; ++i) {
            if (piece[i] == 0) return true;
            out->push_back(piece[i]);
        }
        address += count * 2;
    }
    return false;
}

uint64_t firmware_alloc(Machine& m, uint64_t size) {
    // Rounding up to 16 keeps each block 16-byte aligned: 20 bytes take 32.
    uint64_t rounded = (size + 15) & ~uint64_t{15};
    if (rounded > kFirmwareSize - m.firmware_used) {
        stop(m, "the firmware's tables and the command line do not fit its " + std::to_string(kFirmwareSize / 1024) +
                    " KB");
        // The run has ended, but the caller still gets an address inside the region; firmware_put
        // checks the outcome before it writes there.
        return kFirmware;
    }
    uint64_t at = kFirmware + m.firmware_used;
    m.firmware_used += rounded;
    return at;
}

uint64_t firmware_put(Machine& m, const void* data, uint64_t size) {
    uint64_t at = firmware_alloc(m, size);
    if (!m.outcome.ended) uc_mem_write(m.uc, at, data, size);
    return at;
}

uint64_t firmware_data_put(Machine& m, const void* data, uint64_t size) {
    uint64_t rounded = (size + 15) & ~uint64_t{15};
    if (rounded > kFirmwareDataSize - m.data_used) {
        stop(m, "the firmware's data (the system table and the loaded images) do not fit its " +
                    std::to_string(kFirmwareDataSize / 1024) + " KB");
        return kFirmwareData;
    }
    uint64_t at = kFirmwareData + m.data_used;
    m.data_used += rounded;
    uc_mem_write(m.uc, at, data, size);
    return at;
}

uint64_t firmware_string16(Machine& m, const std::u16string& text) {
    // The extra character is the terminating NUL: "AB" is stored as 6 bytes.
    return firmware_put(m, text.c_str(), 2 * (text.size() + 1));
}

uint64_t unserved_field(Machine& m, const std::string& name) {
    // The count of fields so far picks the page, so the third field gets 0x1'8001'2000. The page
    // is never mapped, and a read or write there ends in fault_at, which looks up the name stored
    // here.
    uint64_t page = kUnservedData + 0x1000 * m.unserved_data.size();
    m.unserved_data[page] = name;
    return page;
}

}  // namespace qel::efiemu
