#include "machine.h"

#include "cpu.h"
#include "host_entry.h"
#include "run.h"
#include "platform.h"
#include "typed_words.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qel::dosemu {
namespace {

constexpr uint32_t kSegmentTop = 0x10000;
constexpr uint32_t kMaxImage = 0xFF00 - 0x100;  // a .COM leaves room for its stack
constexpr size_t kMaxTail = 126;                // the length byte and the CR take the rest
constexpr uint8_t kIret = 0xCF;

// The environment block DOS 3+ gives a program: the strings, an empty one,
// a count of 1 and the program's own name.
void write_environment(Machine& m) {
    std::string name = m.options.program.substr(m.options.program.rfind('/') + 1);
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string env = std::string("COMSPEC=C:\\COMMAND.COM") + '\0' + '\0' + '\1' + '\0' + "C:\\" + name + '\0';
    write_mem(m, linear(kEnvSegment, 0), env.data(), env.size());
}

// The PSP: INT 20h at 0, top of memory, environment, command tail.
bool write_psp(Machine& m) {
    // The arguments as a user types them at the DOS prompt, as the DOS C
    // runtime splits the tail.
    std::string tail = emu::typed_tail(m.options.args);
    if (tail.size() > kMaxTail) {
        stop(m, "the command tail is " + std::to_string(tail.size()) + " bytes; DOS takes at most " +
                    std::to_string(kMaxTail));
        return false;
    }
    uint8_t psp[0x100] = {0xCD, 0x20, 0x00, 0xA0};
    psp[0x2C] = kEnvSegment & 0xFF;
    psp[0x2D] = kEnvSegment >> 8;
    psp[0x80] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = 0x0D;
    write_mem(m, linear(kPspSegment, 0), psp, sizeof psp);
    return true;
}

// Every vector points at DOS's own code; 23h, 1Bh and 24h at handlers that
// return at once, the others into INT3 fill, so a call through one stops.
void write_vectors(Machine& m) {
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t offset = v;
        m.page0[v * 4] = offset & 0xFF;
        m.page0[v * 4 + 1] = offset >> 8;
        m.page0[v * 4 + 2] = kStubSegment & 0xFF;
        m.page0[v * 4 + 3] = kStubSegment >> 8;
    }
    for (uint8_t v : kHeldVectors) write_mem(m, linear(kStubSegment, v), &kIret, 1);
}

// A UEFI application is a PE image: "MZ", and at the offset in its word at
// 0x3C the signature "PE\0\0". DOS would take it for an .EXE it cannot run.
bool is_pe_image(const std::vector<char>& image) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') return false;
    uint32_t at = 0;
    std::memcpy(&at, image.data() + 0x3C, 4);
    return at <= image.size() - 4 && std::memcmp(image.data() + at, "PE\0\0", 4) == 0;
}

bool load(Machine& m) {
    std::string why = emu::program_file_refusal(m.options.program, "a DOS program");
    if (!why.empty()) {
        stop(m, m.options.program + ": " + why);
        return false;
    }
    std::ifstream in(m.options.program, std::ios::binary);
    if (!in) {
        stop(m, m.options.program + ": cannot be read");
        return false;
    }
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (is_pe_image(image)) {
        stop(m, m.options.program + ": a UEFI program: run it with qelefi");
        return false;
    }
    if (image.empty() || image.size() > kMaxImage) {
        stop(m, m.options.program + ": " + std::to_string(image.size()) + " bytes is not a .COM program's size");
        return false;
    }
    m.image_size = static_cast<uint32_t>(image.size());
    write_mem(m, linear(kPspSegment, 0x100), image.data(), image.size());
    return true;
}

void set_start_registers(Machine& m) {
    for (int r : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_CS}) set_reg(m, r, kPspSegment);
    set_reg(m, UC_X86_REG_FS, 0);
    set_reg(m, UC_X86_REG_GS, 0);
    // A word of 0 on the stack, as DOS pushes, so a RET would reach INT 20h.
    set_reg(m, UC_X86_REG_ESP, kSegmentTop - 2);
    uint16_t zero = 0;
    write_mem(m, linear(kPspSegment, kSegmentTop - 2), &zero, 2);
    set_reg(m, UC_X86_REG_EIP, 0x100);
    set_reg(m, UC_X86_REG_ECX, 0xFF);
}

bool build(Machine& m) {
    m.uc = emu::open_cpu(UC_MODE_16, m.outcome);
    if (!m.uc) return false;
    install_memory(m);
    write_vectors(m);
    keyboard_start(m);
    m.pit.mode = m.options.pit_mode;
    for (uint16_t handle = 0; handle < 3; ++handle)
        if (m.options.console_closed[handle]) m.files.start_closed(handle);
        else if (m.options.console_redirected[handle]) m.files.start_redirected(handle);
    write_environment(m);
    if (!write_psp(m) || !load(m)) return false;
    set_start_registers(m);
    install_ports(m);
    install_interrupts(m);
    install_flat_check(m);
    return true;
}

// The longest stretch of INT3 fill above the image: what the program's data
// and its stack never touched. The stack reached down to its end.
struct Untouched {
    uint32_t start, length;
};

Untouched untouched(Machine& m) {
    std::vector<uint8_t> segment(kSegmentTop);
    read_mem(m, linear(kPspSegment, 0), segment.data(), segment.size());
    Untouched best{kSegmentTop, 0};
    uint32_t run = 0;
    for (uint32_t i = 0x100 + m.image_size; i < kSegmentTop; ++i) {
        run = segment[i] == kInt3 ? run + 1 : 0;
        if (run > best.length) best = {i + 1 - run, run};
    }
    return best;
}

void print_stats(Machine& m) {
    Untouched free = untouched(m);
    uint32_t stack_top = kSegmentTop - 2;  // below the word DOS pushes
    uint32_t stack_low = free.start + free.length;
    std::fprintf(stderr, "qeldos: image %u bytes, stack peak %u bytes, %u bytes free, %lld port accesses\n",
                 m.image_size, stack_top > stack_low ? stack_top - stack_low : 0, free.length, m.port_accesses);
}

}  // namespace

uint32_t reg(Machine& m, int id) {
    uint32_t value = 0;
    uc_reg_read(m.uc, id, &value);
    return value;
}

void set_reg(Machine& m, int id, uint32_t value) { uc_reg_write(m.uc, id, &value); }

uint32_t linear(uint32_t segment, uint32_t offset) { return segment * 16 + offset; }

bool read_mem(Machine& m, uint32_t address, void* out, size_t size) {
    if (address >= kLowMemory || size > kLowMemory - address) return false;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    while (size > 0 && address < sizeof m.page0) {
        *bytes++ = m.page0[address++];
        --size;
    }
    return size == 0 || uc_mem_read(m.uc, address, bytes, size) == UC_ERR_OK;
}

bool write_mem(Machine& m, uint32_t address, const void* data, size_t size) {
    if (address >= kLowMemory || size > kLowMemory - address) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0 && address < sizeof m.page0) {
        m.page0[address++] = *bytes++;
        --size;
    }
    return size == 0 || uc_mem_write(m.uc, address, bytes, size) == UC_ERR_OK;
}

bool read_string(Machine& m, uint32_t address, std::string* out, size_t max) {
    out->clear();
    for (size_t i = 0; i < max; ++i) {
        char c;
        if (!read_mem(m, address + static_cast<uint32_t>(i), &c, 1)) return false;
        if (c == '\0') return true;
        out->push_back(c);
    }
    return false;
}

void stop(Machine& m, const std::string& why) { emu::stop(m.outcome, m.uc, why); }

void end_program(Machine& m, int status) { emu::end_program(m.outcome, m.uc, status); }

// Emulation goes on from CS:IP until a hook stops it. (Counted runs are
// avoided: leaving one makes the emulator flush every translation.)
bool resume(Machine& m) {
    uint64_t begin = linear(reg(m, UC_X86_REG_CS), reg(m, UC_X86_REG_EIP));
    uc_err err = uc_emu_start(m.uc, begin, 0, 0, 0);
    if (err == UC_ERR_FETCH_PROT && !m.outcome.ended) {
        // Memory the program does not own is served by callbacks, never run.
        stop(m, "the program ran into memory it does not own at " + position(m) + " (a wild jump)");
    } else if (err != UC_ERR_OK && !m.outcome.ended) {
        stop(m, std::string("the CPU stopped at ") + position(m) + ": " + uc_strerror(err));
    }
    return !m.outcome.ended;
}

std::string position(Machine& m) {
    return hex(reg(m, UC_X86_REG_CS) & 0xFFFF, 4) + ":" + hex(reg(m, UC_X86_REG_EIP) & 0xFFFF, 4);
}

namespace {

// One step of the run: a Ctrl-C or Ctrl-Break due, the flat-mode entry's
// stepping begun or ended, or the program run on.
void step(Machine& m) {
    if (m.break_due) {
        uint8_t vector = m.break_due;
        m.break_due = 0;
        press_break(m, vector);
    } else if (m.flat.begin_pending) {
        flat_begin_stepping(m);
    } else if (!m.flat.stepping && m.flat.step_hook) {
        flat_end_stepping(m);
    } else {
        resume(m);
    }
}

}  // namespace

int run(const Options& options) {
    static Machine m;  // hooks hold its address for the whole run
    m.options = options;
    return emu::run_program({
        .runner = "qeldos",
        .fail_status = options.fail_status,
        .outcome = &m.outcome,
        .build = [] { return build(m); },
        .step = [] { step(m); },
        .close_files = [](bool clean) { m.files.close_all(clean); },
        .stats = options.stats ? std::function<void()>([] { print_stats(m); }) : nullptr,
    });
}

}  // namespace qel::dosemu
