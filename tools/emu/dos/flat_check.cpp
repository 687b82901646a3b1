#include "flat_check.h"

#include "machine.h"
#include "platform.h"

#include <string>

namespace qel::dosemu {
namespace {

enum Kind { kOther, kLgdt, kLmsw, kMovCr0, kLoadEs, kLoadCs, kLoadSs, kLoadDs, kLoadFs, kLoadGs };

constexpr int kStepBound = 64;  // the entry is a dozen instructions
constexpr int kSegRegs[4] = {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS};
constexpr const char* kSegNames[4] = {"DS", "ES", "FS", "GS"};
constexpr int kLoadKinds[4] = {kLoadDs, kLoadEs, kLoadFs, kLoadGs};

bool is_prefix(uint8_t b) {
    return b == 0x66 || b == 0x67 || b == 0x2E || b == 0x3E || b == 0x26 || b == 0x36 || b == 0x64 ||
           b == 0x65;
}

int modrm_reg(uint8_t modrm) { return (modrm >> 3) & 7; }

// The kind of the instruction in bytes (at least 8 of them).
int decode(const uint8_t* p) {
    int i = 0;
    while (i < 4 && is_prefix(p[i])) ++i;
    uint8_t op = p[i];
    if (op == 0x0F) {
        uint8_t op2 = p[i + 1];
        int reg = modrm_reg(p[i + 2]);
        if (op2 == 0x01 && reg == 2 && (p[i + 2] >> 6) != 3) return kLgdt;
        if (op2 == 0x01 && reg == 6) return kLmsw;
        if (op2 == 0x22 && reg == 0) return kMovCr0;
        if (op2 == 0xA1 || op2 == 0xB4) return kLoadFs;
        if (op2 == 0xA9 || op2 == 0xB5) return kLoadGs;
        return kOther;
    }
    if (op == 0x8E) {
        constexpr int by_reg[8] = {kLoadEs, kLoadCs, kLoadSs, kLoadDs, kLoadFs, kLoadGs, kOther, kOther};
        return by_reg[modrm_reg(p[i + 1])];
    }
    if (op == 0x1F || op == 0xC5) return kLoadDs;
    if (op == 0x07 || op == 0xC4) return kLoadEs;
    return kOther;
}

bool begins_entry(int kind) { return kind == kLgdt || kind == kLmsw || kind == kMovCr0; }

// The code segment's base: while the entry runs through 0x08 it is the
// real-mode CS*16 the table was checked to hold.
uint32_t code_base(Machine& m) {
    uint32_t cs = reg(m, UC_X86_REG_CS);
    bool pe = reg(m, UC_X86_REG_CR0) & 1;
    return (pe || cs == 0x08) && m.flat.table_checked ? m.flat.real_cs * 16u : cs * 16u;
}

int flat_decode_current(Machine& m) {
    uint8_t bytes[8] = {};
    read_mem(m, code_base(m) + (reg(m, UC_X86_REG_EIP) & 0xFFFF), bytes, sizeof bytes);
    return decode(bytes);
}

void on_candidate(uc_engine*, uint64_t, uint32_t, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.flat.stepping || m.outcome.ended) return;
    if (!begins_entry(flat_decode_current(m))) return;
    FlatCheck& f = m.flat;
    f.stepping = f.begin_pending = true;
    f.table_checked = f.cs_through_code = f.back_in_real = false;
    for (bool& l : f.loaded) l = false;
    f.real_cs = static_cast<uint16_t>(reg(m, UC_X86_REG_CS));
    f.steps = 0;
    uc_emu_stop(m.uc);
}

std::string hex0x(uint32_t value, int digits) { return "0x" + hex(value, digits); }

struct Descriptor {
    uint32_t base, limit;
    uint8_t access, flags;  // flags: the byte holding G, D and limit 19:16
};

Descriptor descriptor(const uint8_t* d) {
    return {static_cast<uint32_t>(d[2] | d[3] << 8 | d[4] << 16 | d[7] << 24),
            static_cast<uint32_t>(d[0] | d[1] << 8 | (d[6] & 0xF) << 16), d[5], d[6]};
}

// One line naming the first field that differs, or empty.
std::string check_descriptor(const Descriptor& got, const Descriptor& want, const char* name) {
    auto differ = [&](const char* field, uint32_t g, uint32_t w, int digits) {
        return std::string("descriptor ") + name + " " + field + " is " + hex0x(g, digits) + ", not " +
               hex0x(w, digits);
    };
    if (got.base != want.base) return differ("base", got.base, want.base, 8);
    if (got.limit != want.limit) return differ("limit", got.limit, want.limit, 5);
    if (got.access != want.access) return differ("access", got.access, want.access, 2);
    if (got.flags != want.flags) return differ("granularity/size byte", got.flags, want.flags, 2);
    return "";
}

// The table the LGDT loaded: a null entry, 0x08 a 64 KB 16-bit code
// segment and 0x10 a 4 GB data segment, both at the program's own base.
std::string check_table(Machine& m) {
    uc_x86_mmr gdtr{};
    uc_reg_read(m.uc, UC_X86_REG_GDTR, &gdtr);
    uint32_t base = m.flat.real_cs * 16u;
    if (gdtr.limit != 0x18)
        return "the descriptor table limit is " + hex0x(gdtr.limit, 4) + ", not 0x0018";
    if (gdtr.base < base || gdtr.base + 24 > base + 0x10000)
        return "the descriptor table at " + hex0x(static_cast<uint32_t>(gdtr.base), 8) +
               " is not in the program's segment";
    uint8_t table[24];
    if (!read_mem(m, static_cast<uint32_t>(gdtr.base), table, sizeof table)) return "the descriptor table is unreadable";
    std::string code = check_descriptor(descriptor(table + 8), {base, 0xFFFF, 0x9F, 0x00}, "0x08");
    if (!code.empty()) return code;
    return check_descriptor(descriptor(table + 16), {base, 0xFFFFF, 0x93, 0x8F}, "0x10");
}

// While PE is set: CS only through 0x08, data segments only with 0x10.
std::string check_protected(Machine& m) {
    FlatCheck& f = m.flat;
    uint32_t cs = reg(m, UC_X86_REG_CS);
    if (cs != f.before.cs) {
        if (cs != 0x08) return "CS was loaded with " + hex0x(cs, 4) + " while PE was set, not 0x08";
        f.cs_through_code = true;
    }
    if (f.kind == kLoadSs) return "SS was loaded while PE was set";
    for (int i = 0; i < 4; ++i) {
        uint32_t value = reg(m, kSegRegs[i]);
        if (value == f.before.seg[i] && f.kind != kLoadKinds[i]) continue;
        if (value != 0x10)
            return std::string(kSegNames[i]) + " was loaded with " + hex0x(value, 4) + " while PE was set, not 0x10";
        f.loaded[i] = true;
    }
    return "";
}

// PE cleared: everything the entry needs must have happened by now.
std::string check_left_protected(Machine& m) {
    FlatCheck& f = m.flat;
    if (!f.cs_through_code) return "PE was cleared before a far jump through 0x08";
    for (int i = 0; i < 4; ++i) {
        if (!f.loaded[i]) return std::string(kSegNames[i]) + " was not loaded with 0x10 while PE was set";
    }
    return "";
}

// How the instruction just run (f.kind, from the registers in f.before)
// departs from the entry, in one line, or empty.
std::string check_step(Machine& m) {
    FlatCheck& f = m.flat;
    bool pe = reg(m, UC_X86_REG_CR0) & 1;
    if (f.kind == kLgdt) {
        std::string table = check_table(m);
        if (!table.empty()) return table;
        f.table_checked = true;
    }
    if (pe && !f.before.pe && !f.table_checked) return "PE was set without the descriptor table loaded";
    if (pe) return check_protected(m);
    if (f.before.pe) {
        std::string left = check_left_protected(m);
        if (!left.empty()) return left;
        f.back_in_real = true;
    }
    uint32_t cs = reg(m, UC_X86_REG_CS);
    if (f.back_in_real && cs != f.before.cs) {
        if (cs != f.real_cs)
            return "CS was reloaded with " + hex0x(cs, 4) + ", not the program's " + hex0x(f.real_cs, 4);
        f.stepping = false;
        f.entered = true;
        flat_mode_enter();  // the board and the trace see the completed entry
    }
    return "";
}

FlatCheck::Snapshot snapshot(Machine& m) {
    FlatCheck::Snapshot s{};
    for (int i = 0; i < 4; ++i) s.seg[i] = reg(m, kSegRegs[i]);
    s.cs = reg(m, UC_X86_REG_CS);
    s.pe = reg(m, UC_X86_REG_CR0) & 1;
    return s;
}

// Stepping: a code hook over the program's segment, called before each
// instruction, checks what the previous one did and notes the next one.
void on_step(uc_engine*, uint64_t, uint32_t, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    FlatCheck& f = m.flat;
    if (m.outcome.ended || !f.stepping) return;
    if (f.steps > 0) {
        std::string why = check_step(m);
        if (why.empty() && f.stepping && !f.table_checked && !(reg(m, UC_X86_REG_CR0) & 1)) f.stepping = false;
        if (why.empty() && f.stepping && f.steps > kStepBound)
            why = "the entry did not return to real mode within " + std::to_string(kStepBound) + " instructions";
        if (!why.empty()) return stop(m, "flat-mode entry: " + why);
        if (!f.stepping) {
            uc_emu_stop(m.uc);  // the machine takes the hook away
            return;
        }
    }
    f.kind = flat_decode_current(m);
    f.before = snapshot(m);
    ++f.steps;
}

// Code already translated does not call a new hook: the segment's
// translations are dropped when stepping begins and when it ends.
void drop_translations(Machine& m) {
    uint64_t base = m.flat.real_cs * 16u;
    uc_ctl_remove_cache(m.uc, base, base + 0x10000);
}

}  // namespace

void install_flat_check(Machine& m) {
    std::vector<uint8_t> image(m.image_size + 8, 0);
    read_mem(m, linear(kPspSegment, 0x100), image.data(), m.image_size);
    for (uint32_t i = 0; i < m.image_size; ++i) {
        if (image[i] != 0x0F || !begins_entry(decode(&image[i]))) continue;
        uint32_t at = linear(kPspSegment, 0x100 + i);
        uc_hook hook;
        uc_hook_add(m.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_candidate), &m, at - 4, at);
    }
}

void flat_begin_stepping(Machine& m) {
    FlatCheck& f = m.flat;
    f.begin_pending = false;
    uint64_t base = f.real_cs * 16u;
    uc_hook_add(m.uc, &f.step_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_step), &m, base, base + 0xFFFF);
    drop_translations(m);
}

void flat_end_stepping(Machine& m) {
    uc_hook_del(m.uc, m.flat.step_hook);
    m.flat.step_hook = 0;
    drop_translations(m);
}

}  // namespace qel::dosemu
