// The DOS machine qeldos runs a program on: an emulated 386 in real mode
// whose first megabyte holds what DOS gives a program (page 0, its
// environment, its 64 KB segment), the interrupt services a tiny-model .COM
// program of ours uses, and the virtual board behind every port, behind
// every address below 1 MB that the board decodes, and behind all memory at
// 1 MB and above. Every board access, delay, clock read and time of day goes
// through the platform library, so the trace and the board are exactly those
// of the Linux build.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dos_files.h"
#include "flat_check.h"
#include "outcome.h"

namespace qel::dosemu {

using emu::hex;
using emu::kStopStatus;

struct Options {
    std::string program;             // host path of the .COM file
    std::vector<std::string> args;   // joined into the command tail
    long long ctrl_c_after = -1;     // press Ctrl-C after this many board port accesses
    long long ctrl_break_after = -1; // press Ctrl-Break after this many
    bool stats = false;              // print the stack use at the end
    int fail_status = 1;             // status when the board cannot be reached
    uint8_t dos_major = 5, dos_minor = 0;  // what INT 21h AH=30h answers
    uint8_t pit_mode = 3;            // the mode the BIOS left PIT counter 0 in
    bool pit_read_back = true;       // an 8254; an 8253 has no read-back command
    bool console_closed[3] = {};     // DOS handles 0-2 that start closed
    bool console_redirected[3] = {}; // DOS handles 0-2 that start as a file, not the console device
};

// Where things live in the machine's first megabyte.
constexpr uint32_t kEnvSegment = 0x0100;      // environment block
constexpr uint32_t kPspSegment = 0x1000;      // program segment: PSP at 0, code at 0x100
constexpr uint32_t kStubSegment = 0xF000;     // DOS's own INT 23h/1Bh/24h handlers
constexpr uint32_t kLowMemory = 0x100000;     // the machine's own memory ends here
constexpr uint32_t kBiosTick = 0x46C;         // BIOS tick dword at 0040:006C
constexpr uint8_t kInt3 = 0xCC;               // the fill of the memory the program owns
// The vectors a program takes from DOS while it runs and must give back:
// Ctrl-C, Ctrl-Break and the critical-error handler.
constexpr uint8_t kHeldVectors[] = {0x23, 0x1B, 0x24};

// PIT counter 0 (pit.cpp).
struct PitCounter {
    uint8_t mode = 3;
    uint16_t latch = 0;
    bool latched = false;
    bool high_next = false;
    uint8_t status = 0;
    bool status_latched = false;
};

struct Machine {
    uc_engine* uc = nullptr;
    Options options;
    uint32_t image_size = 0;

    // Page 0 (vector table and BIOS data): served by callbacks, so the BIOS
    // tick is brought up to date exactly when the program reads it.
    uint8_t page0[0x1000] = {};

    // Ctrl-C (INT 23h) or Ctrl-Break (INT 1Bh) after N board port accesses.
    long long port_accesses = 0;
    uint8_t break_due = 0;

    // The end of the run: set by a hook, acted on once emulation returns.
    emu::Outcome outcome;

    PitCounter pit;

    FlatCheck flat;
    DosFiles files;
};

// Ends the run with status 125 and one line saying why (first reason wins).
void stop(Machine& m, const std::string& why);
// Ends the run with the program's own status.
void end_program(Machine& m, int status);

// Runs the program from CS:IP until a hook stops it. False once the run
// has ended.
bool resume(Machine& m);
// CS:IP as DOS debuggers write it, for messages.
std::string position(Machine& m);

// Register and memory helpers.
uint32_t reg(Machine& m, int id);
void set_reg(Machine& m, int id, uint32_t value);
uint32_t linear(uint32_t segment, uint32_t offset);
bool read_mem(Machine& m, uint32_t address, void* out, size_t size);
bool write_mem(Machine& m, uint32_t address, const void* data, size_t size);
// An ASCIIZ string at address, at most max bytes; false when it does not end.
bool read_string(Machine& m, uint32_t address, std::string* out, size_t max = 128);

// Builds the machine, loads the program and runs it; returns the exit status.
int run(const Options& options);

// Pieces installed by the machine (ports.cpp, interrupts.cpp).
void install_ports(Machine& m);
void install_memory(Machine& m);  // page 0, the program's memory, and the board's
// The BIOS tick as the board's clock has it now.
uint32_t bios_tick_now();
void install_interrupts(Machine& m);
// Ctrl-C or Ctrl-Break (vector 0x23 or 0x1B) pressed: the key in the BIOS
// keyboard buffer and the interrupt through the program's vector.
void press_break(Machine& m, uint8_t vector);

// PIT counter 0 (pit.cpp): port 0x40 and 0x43, and whether the program
// left it in the BIOS's mode (the run stopped when not).
uint32_t pit_in(Machine& m, uint32_t port);
void pit_out(Machine& m, uint32_t port, uint32_t value);
bool pit_as_the_bios_left_it(Machine& m);

// The BIOS keyboard buffer in page 0 (keyboard.cpp): made empty; Ctrl-C or
// Ctrl-Break stored as the BIOS's keyboard handler stores them; and whether
// one is still there or the BIOS's Ctrl-Break flag still set (the run
// stopped when so: DOS would act on it after the program).
void keyboard_start(Machine& m);
void keyboard_press_break(Machine& m, bool ctrl_break);
bool keyboard_free_of_breaks(Machine& m);

}  // namespace qel::dosemu
