// The flat-memory entry, watched instruction by instruction. The emulated
// CPU does not check real-mode segment limits, so a program whose entry is
// wrong would still reach memory above 1 MB here and then fault on a real
// 386. So the runner checks the entry itself: the descriptor table at the
// LGDT, every segment load while PE is set, and the way back to real mode.
// Only the few instructions of the entry are stepped; the rest runs at speed.
#pragma once

#include <cstdint>

namespace qel::dosemu {

struct Machine;

struct FlatCheck {
    struct Snapshot {
        uint32_t seg[4];  // DS, ES, FS, GS
        uint32_t cs;
        bool pe;
    };
    bool stepping = false;       // checking the entry instruction by instruction
    bool begin_pending = false;  // the machine is to put the stepping hook in place
    uint64_t step_hook = 0;
    int kind = 0;                // the instruction about to run, and the registers before it
    Snapshot before{};
    bool table_checked = false;
    bool cs_through_code = false;  // CS loaded with 0x08 while PE was set
    bool loaded[4] = {};           // DS, ES, FS, GS loaded with 0x10 while PE was set
    bool back_in_real = false;
    uint16_t real_cs = 0;
    int steps = 0;
    bool entered = false;     // an entry has completed: memory above 1 MB is reachable
};

// Finds the instructions that can begin an entry and hooks them.
void install_flat_check(Machine& m);
// The machine puts the stepping hook in place when an instruction that can
// begin an entry is reached, and takes it away once stepping has ended.
void flat_begin_stepping(Machine& m);
void flat_end_stepping(Machine& m);

}  // namespace qel::dosemu
