// The interrupt services: INT 21h (the DOS functions a tool of ours uses),
// INT 15h AH=86h (wait), and Ctrl-C through the program's INT 23h vector.
// Anything else stops the run, and INT3 means the program ran into the fill
// around it: a wild jump.
#include "machine.h"

#include "board_bridge.h"
#include "dos_names.h"
#include "host_folder.h"
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

namespace qel::dosemu {
namespace {

using emu::find_in_folder;
using emu::FolderEntry;

constexpr uint32_t kCarry = 1;
constexpr uint32_t kInterrupt = 1 << 9;
constexpr uint32_t kTrap = 1 << 8;

uint16_t r16(Machine& m, int id) { return static_cast<uint16_t>(reg(m, id)); }
uint8_t ah(Machine& m) { return static_cast<uint8_t>(reg(m, UC_X86_REG_AX) >> 8); }
uint8_t al(Machine& m) { return static_cast<uint8_t>(reg(m, UC_X86_REG_AX)); }

// INT 21h returns with CF telling success.
void set_carry(Machine& m, bool carry) {
    uint32_t flags = reg(m, UC_X86_REG_EFLAGS);
    set_reg(m, UC_X86_REG_EFLAGS, carry ? flags | kCarry : flags & ~kCarry);
}

void answer(Machine& m, const DosResult& r) {
    set_reg(m, UC_X86_REG_AX, r.value & 0xFFFF);
    set_carry(m, !r.ok);
}

uint32_t ds_dx(Machine& m) { return linear(r16(m, UC_X86_REG_DS), r16(m, UC_X86_REG_DX)); }

// The ASCIIZ name at DS:DX (or ES:DI); a name with no end stops the run.
bool name_at(Machine& m, uint32_t address, std::string* name) {
    if (read_string(m, address, name)) return true;
    stop(m, "INT 21h AH=" + hex(ah(m), 2) + ": the file name at " + position(m) + " has no end");
    return false;
}

void set_vector(Machine& m) {
    uint8_t v = al(m);
    uint16_t entry[2] = {r16(m, UC_X86_REG_DX), r16(m, UC_X86_REG_DS)};
    write_mem(m, v * 4u, entry, sizeof entry);
}

void get_vector(Machine& m) {
    uint16_t entry[2];
    read_mem(m, al(m) * 4u, entry, sizeof entry);
    set_reg(m, UC_X86_REG_BX, entry[0]);
    set_reg(m, UC_X86_REG_ES, entry[1]);
}

void get_time(Machine& m) {
    struct time t;
    gettime(&t);
    set_reg(m, UC_X86_REG_CX, static_cast<uint32_t>(t.ti_hour << 8 | t.ti_min));
    set_reg(m, UC_X86_REG_DX, static_cast<uint32_t>(t.ti_sec << 8 | t.ti_hund));
}

void read_file(Machine& m) {
    uint16_t count = r16(m, UC_X86_REG_CX);
    std::vector<uint8_t> buffer(count);
    DosResult r = m.files.read(r16(m, UC_X86_REG_BX), buffer.data(), count);
    if (r.ok && !write_mem(m, ds_dx(m), buffer.data(), r.value)) r = {false, kAccessDenied};
    answer(m, r);
}

void write_file(Machine& m) {
    uint16_t count = r16(m, UC_X86_REG_CX);
    std::vector<uint8_t> buffer(count);
    if (!read_mem(m, ds_dx(m), buffer.data(), count)) return answer(m, {false, kAccessDenied});
    answer(m, m.files.write(r16(m, UC_X86_REG_BX), buffer.data(), count));
}

void seek_file(Machine& m) {
    int32_t offset = static_cast<int32_t>(r16(m, UC_X86_REG_CX) << 16 | r16(m, UC_X86_REG_DX));
    DosResult r = m.files.seek(r16(m, UC_X86_REG_BX), offset, al(m));
    answer(m, r);
    if (r.ok) set_reg(m, UC_X86_REG_DX, r.value >> 16);
}

void get_attributes(Machine& m, const std::string& name) {
    if (al(m) != 0) return stop(m, "INT 21h AH=43h AL=" + hex(al(m), 2) + " is not served");
    DosResult r = m.files.attributes(name);
    answer(m, r);
    if (r.ok) set_reg(m, UC_X86_REG_CX, r.value);
}

// The host file a DOS name stands for on the machine's one drive, the
// folder qeldos runs in. False when there is none: a path DOS would not
// take, or one that leaves the folder, is answered as a path that does not
// exist; a name two host files answer to stops the run.
bool host_file(Machine& m, const std::string& name, std::string* host) {
    std::vector<std::string> parts;
    FolderEntry entry;
    if (split_dos_path(name, &parts)) entry = find_in_folder("", parts);
    if (entry.kind == FolderEntry::ambiguous) {
        stop(m, name + " names two files of the folder, " + entry.host + " and " + entry.other +
                    ": a DOS drive holds a name once");
        return false;
    }
    if (entry.kind == FolderEntry::no_path) {
        answer(m, {false, kPathNotFound});
        return false;
    }
    *host = entry.host;
    return true;
}

void rename_file(Machine& m, const std::string& from) {
    std::string name, to;
    if (name_at(m, linear(r16(m, UC_X86_REG_ES), r16(m, UC_X86_REG_DI)), &name) && host_file(m, name, &to))
        answer(m, m.files.rename(from, to));
}

// Functions taking a name at DS:DX; false for the others.
bool named(Machine& m, uint8_t function) {
    constexpr uint8_t kNamed[] = {0x3C, 0x3D, 0x41, 0x43, 0x56, 0x5B};
    if (std::find(std::begin(kNamed), std::end(kNamed), function) == std::end(kNamed)) return false;
    std::string name, host;
    if (!name_at(m, ds_dx(m), &name) || !host_file(m, name, &host)) return true;
    switch (function) {
        case 0x3C: answer(m, m.files.create(host, false)); break;
        case 0x5B: answer(m, m.files.create(host, true)); break;
        case 0x3D: answer(m, m.files.open(host, al(m))); break;
        case 0x41: answer(m, m.files.remove(host)); break;
        case 0x43: get_attributes(m, host); break;
        case 0x56: rename_file(m, host); break;
    }
    return true;
}

// True when the vector table entry still holds DOS's own handler.
bool vector_is_stub(Machine& m, uint8_t vector) {
    uint16_t entry[2];
    read_mem(m, vector * 4u, entry, sizeof entry);
    return entry[0] == vector && entry[1] == kStubSegment;
}

// The program's exit: the vectors it took must be DOS's own again, no
// Ctrl-C it acted on may be left for DOS, and the PIT must be as the BIOS
// left it.
void exit_program(Machine& m) {
    for (uint8_t v : kHeldVectors) {
        if (!vector_is_stub(m, v)) return stop(m, "INT " + hex(v, 2) + "h was not put back before the exit");
    }
    if (keyboard_free_of_breaks(m) && pit_as_the_bios_left_it(m)) end_program(m, al(m));
}

void dos_call(Machine& m) {
    uint8_t function = ah(m);
    if (named(m, function)) return;
    switch (function) {
        case 0x25: return set_vector(m);
        case 0x35: return get_vector(m);
        case 0x2C: return get_time(m);
        case 0x30:  // AL the major version, AH the minor
            set_reg(m, UC_X86_REG_AX, static_cast<uint32_t>(m.options.dos_minor << 8 | m.options.dos_major));
            set_reg(m, UC_X86_REG_BX, 0);
            set_reg(m, UC_X86_REG_CX, 0);
            return;
        case 0x3E: return answer(m, m.files.close(r16(m, UC_X86_REG_BX)));
        case 0x3F: return read_file(m);
        case 0x40: return write_file(m);
        case 0x42: return seek_file(m);
        case 0x44:
            if (al(m) == 0) {
                DosResult r = m.files.device_info(r16(m, UC_X86_REG_BX));
                answer(m, r);
                if (r.ok) set_reg(m, UC_X86_REG_DX, r.value);
                return;
            }
            return stop(m, "INT 21h AH=44h AL=" + hex(al(m), 2) + " is not served");
        case 0x4C: return exit_program(m);
    }
    stop(m, "INT 21h AH=" + hex(function, 2) + "h is not served (at " + position(m) + ")");
}

// One platform delay per call, as the DOS layer's delay makes exactly one
// (its milliseconds always fit one): the trace shows it and the board's
// clock moves on by it. A longer wait, which only another program asks
// for, takes as many delays of 65535 ms as it needs.
void bios_wait(Machine& m) {
    if (ah(m) != 0x86) return stop(m, "INT 15h AH=" + hex(ah(m), 2) + "h is not served (at " + position(m) + ")");
    emu::board_wait_us(static_cast<uint64_t>(r16(m, UC_X86_REG_CX)) << 16 | r16(m, UC_X86_REG_DX));
    set_carry(m, false);
}

void on_interrupt(uc_engine*, uint32_t number, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return;
    if (number == 0x21) return dos_call(m);
    if (number == 0x15) return bios_wait(m);
    if (number == 3) {
        set_reg(m, UC_X86_REG_EIP, reg(m, UC_X86_REG_EIP) - 1);
        return stop(m, "the program ran into memory it does not own at " + position(m) + " (a wild jump)");
    }
    stop(m, "INT " + hex(number, 2) + "h is not served (at " + position(m) + ")");
}

}  // namespace

void install_interrupts(Machine& m) {
    uc_hook hook;
    uc_hook_add(m.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &m, 1, 0);
}

// Ctrl-C: the BIOS stores its key, DOS sees it and raises INT 23h, and the
// key stays in the buffer, as a real DOS was seen to leave it. Ctrl-Break:
// the BIOS stores 0000, sets its break flag and raises INT 1Bh itself. The
// interrupt goes through the program's vector with FLAGS, CS and IP pushed,
// interrupts and single-step off. With DOS's own handler still in place,
// DOS ends the program, and the key is gone with it.
void press_break(Machine& m, uint8_t vector) {
    const char* key = vector == 0x1B ? "Ctrl-Break" : "Ctrl-C";
    if (vector_is_stub(m, vector)) {
        std::fprintf(stderr, "qeldos: %s before the program took INT %02Xh: DOS ended it\n", key, vector);
        return end_program(m, 0);
    }
    keyboard_press_break(m, vector == 0x1B);
    uint16_t frame[3] = {static_cast<uint16_t>(reg(m, UC_X86_REG_EIP)), r16(m, UC_X86_REG_CS),
                         r16(m, UC_X86_REG_EFLAGS)};
    uint16_t sp = static_cast<uint16_t>(r16(m, UC_X86_REG_SP) - 6);
    write_mem(m, linear(r16(m, UC_X86_REG_SS), sp), frame, sizeof frame);
    set_reg(m, UC_X86_REG_SP, sp);
    set_reg(m, UC_X86_REG_EFLAGS, reg(m, UC_X86_REG_EFLAGS) & ~(kInterrupt | kTrap));
    uint16_t entry[2];
    read_mem(m, vector * 4u, entry, sizeof entry);
    set_reg(m, UC_X86_REG_CS, entry[1]);
    set_reg(m, UC_X86_REG_EIP, entry[0]);
}

}  // namespace qel::dosemu
