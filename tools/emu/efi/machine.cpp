/*
 * Assembles the emulated x86-64 machine, starts the program on it and turns whatever stops the
 * processor into the run's outcome. run hands emu::run_program callbacks that all work on one
 * static Machine: build maps the memory, loads the image and installs the hooks, resume runs the
 * processor, and print_stats measures the stack. stop and program_exit record the end in
 * m.outcome; resume gives a reason of its own only when none is recorded there.
 */
#include "machine.h"

#include "cpu.h"
#include "ms_abi.h"
#include "run.h"
#include "platform.h"
#include "protocols/protocols.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace qel::efiemu {
namespace {

// The caller's 32 bytes of shadow space above the return address, and the
// stack aligned as a call leaves it (RSP + 8 a multiple of 16).
constexpr uint64_t kEntryFrame = 56;

// An image that returns from its entry point ends as one that calls Exit
// with the status it returns.
uint64_t entry_returned(Machine& m, const Args&) { return image_exit(m, reg(m, UC_X86_REG_RAX)); }

// The fill has to go in before start_registers writes the return address near the top, and
// print_stats depends on it to find the deepest byte written.
void map_stack(Machine& m) {
    uint64_t bottom = kStackTop - kStackSize;
    map_region(m, bottom, kStackSize, UC_PROT_READ | UC_PROT_WRITE, "the stack");
    std::vector<uint8_t> fill(kStackSize, kStackFill);
    uc_mem_write(m.uc, bottom, fill.data(), fill.size());
}

bool load_program(Machine& m) {
    Image program;
    // With no slash in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // the name.
    program.name = m.options.program.substr(m.options.program.rfind('/') + 1);
    program.handle = kImageHandle;
    std::string why = load_image(m, m.options.program, kImage, &program);
    if (!why.empty()) {
        stop(m, m.options.program + ": " + why);
        return false;
    }
    m.images.push_back(program);
    m.running.push_back(0);
    return true;
}

// The order matters: start_registers needs the entry_return trap, the loaded image's entry and the
// system table, and install_memory builds the page tables from the regions mapped before it. Steps
// that return nothing can still stop the run, hence the check of outcome at the end.
bool build(Machine& m) {
    m.uc = emu::open_cpu(UC_MODE_64, m.outcome);
    if (!m.uc) return false;
    map_region(m, kFirmware, kFirmwareSize, UC_PROT_READ, "the firmware's tables");
    map_region(m, kFirmwareData, kFirmwareDataSize, UC_PROT_READ | UC_PROT_WRITE, "the firmware's data");
    map_region(m, kPool, kPoolSize, UC_PROT_READ | UC_PROT_WRITE, "the firmware's pool");
    install_traps(m);
    m.entry_return = m.traps.add("the return from an image's entry point", entry_returned, 0);
    map_stack(m);
    if (!load_program(m)) return false;
    install_firmware(m);
    start_registers(m, m.images[0], kStackTop);
    install_ports(m);
    install_clock(m, m.images[0]);
    install_memory(m);
    return !m.outcome.ended;
}

// The processor runs until a hook ends the run; anything else that stops
// it is a stop of the run.
void resume(Machine& m) {
    uc_err err = uc_emu_start(m.uc, rip(m), 0, 0, 0);
    // A hook that ended the run has already given its reason, whatever error the emulator returns
    // with it.
    if (m.outcome.ended) return;
    if (err == UC_ERR_FETCH_PROT) {
        stop(m, "the program jumped to " + where(m, rip(m)) + ", outside its own code (a wild jump)");
    } else if (err == UC_ERR_INSN_INVALID) {
        stop(m, "an instruction it cannot emulate at " + where(m, rip(m)));
    } else if (err != UC_ERR_OK) {
        stop(m, "the processor stopped at " + where(m, rip(m)) + ": " + uc_strerror(err));
    } else {
        stop(m, "the processor halted at " + where(m, rip(m)));
    }
}

// What the program's stack never reached still holds its fill.
void print_stats(Machine& m) {
    std::vector<uint8_t> stack(kStackSize);
    uc_mem_read(m.uc, kStackTop - kStackSize, stack.data(), stack.size());
    uint64_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kStackFill) ++untouched;
    // The stack grows down, so untouched counts up from its lowest byte. With 126976 bytes
    // untouched of 131072, the peak is 131072 - 126976 - 56 = 4040 bytes, the entry frame left
    // out.
    uint64_t peak = kStackSize - untouched - kEntryFrame;
    std::fprintf(stderr, "qelefi: image %llu bytes, stack peak %llu bytes of %llu, %lld port accesses\n",
                 static_cast<unsigned long long>(m.images[0].size), static_cast<unsigned long long>(peak),
                 static_cast<unsigned long long>(kStackSize), m.port_accesses);
}

}  // namespace

void start_registers(Machine& m, const Image& image, uint64_t top) {
    // For the program, top is 0x102000000, so RSP is 0x101FFFFC8 and RSP + 8 is 0x101FFFFD0, a
    // multiple of 16.
    uint64_t rsp = (top & ~uint64_t{15}) - kEntryFrame;
    uc_mem_write(m.uc, rsp, &m.entry_return, 8);
    set_reg(m, UC_X86_REG_RSP, rsp);
    set_reg(m, UC_X86_REG_RCX, image.handle);
    set_reg(m, UC_X86_REG_RDX, m.system_table);
    set_reg(m, UC_X86_REG_RIP, image.entry);
}

void stop(Machine& m, const std::string& why) { emu::stop(m.outcome, m.uc, why); }

void program_exit(Machine& m, uint64_t status) {
    // EFI error codes have their top bit set, so a program that returns one stops here.
    if (status > 255)
        return stop(m, "the program exited with status 0x" + emu::hex(status, 1) + ", which is not a process's exit status");
    if (break_taken(m)) emu::end_program(m.outcome, m.uc, static_cast<int>(status));
}

uint64_t reg(Machine& m, int id) {
    uint64_t value = 0;
    uc_reg_read(m.uc, id, &value);
    return value;
}

void set_reg(Machine& m, int id, uint64_t value) { uc_reg_write(m.uc, id, &value); }

uint64_t rip(Machine& m) { return reg(m, UC_X86_REG_RIP); }

std::string where(Machine& m, uint64_t address) {
    for (const Image& image : m.images)
        if (!image.unloaded && address >= image.base && address < image.base + image.size)
            return image.name + "+" + emu::hex(address - image.base, 4);
    return emu::hex(address, 9);
}

// running must not be empty; load_program puts index 0 there first. The reference points into a
// vector, so adding to m.images can leave it dangling.
Image& current_image(Machine& m) { return m.images[m.running.back()]; }

int run(const Options& options) {
    static Machine m;  // hooks hold its address for the whole run
    m.options = options;
    m.files.set_volume(options.volume_free, options.write_protected);
    // The lambdas capture nothing and can still use m because it is static.
    return emu::run_program({
        .runner = "qelefi",
        .fail_status = options.fail_status,
        .outcome = &m.outcome,
        .build = [] { return build(m); },
        .step = [] { resume(m); },
        .close_files = [](bool clean) { m.files.close_all(clean); },
        .stats = options.stats ? std::function<void()>([] { print_stats(m); }) : nullptr,
    });
}

}  // namespace qel::efiemu
