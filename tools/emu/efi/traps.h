// The firmware's entry points. Every function-pointer field of every table
// the firmware lays out points at a slot of its own on one trap page. A
// slot's INT3 brings the machine's exception hook, which runs the field's
// handler with the arguments read by the calling convention (ms_abi.h);
// the RET after it takes the program back with the handler's answer in
// RAX. A field that is not served has its slot too: reaching it stops the
// run, naming the field. (An INT3 costs the program nothing until it runs;
// a code hook on the page would slow every instruction the program runs.)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::efiemu {

struct Machine;

// A service's arguments, in order.
struct Args {
    uint64_t v[6] = {};
    uint64_t operator[](int i) const { return v[i]; }
};

// A handler does the service and gives its answer (an EFI_STATUS, or what
// the function returns); it may end or stop the run instead.
using Handler = uint64_t (*)(Machine&, const Args&);

// One function-pointer field of a protocol: its name, and its handler with
// the number of arguments it takes, or none when it is not served.
struct Field {
    const char* name;
    Handler handler = nullptr;
    int arity = 0;
};

struct Trap {
    std::string name;  // "EFI_BOOT_SERVICES.Stall"
    Handler handler;
    int arity;
};

class Traps {
public:
    // A new slot for a field; its address.
    uint64_t add(const std::string& name, Handler handler, int arity);
    // The slot at address, or 0 when address is not the start of one.
    const Trap* at(uint64_t address) const;
    size_t count() const { return slots_.size(); }

private:
    std::vector<Trap> slots_;
};

// Lays the fields' entry points into the table at address, one pointer of 8
// bytes each, in order.
void lay_out(Machine& m, uint64_t address, const char* protocol, std::span<const Field> fields);
// The trap page.
void install_traps(Machine& m);
// From the exception hook, for an INT3 at address: true when it is a slot
// (the service run, or the run stopped), false when it is not the trap page.
bool run_trap(Machine& m, uint64_t address);

}  // namespace qel::efiemu
