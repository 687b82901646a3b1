/*
 * Opens a unicorn x86 engine and hands it over still open, or reports through stop.
 */
#include "cpu.h"

namespace qel::emu {

uc_engine* open_cpu(uc_mode mode, Outcome& outcome) {
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, mode, &uc) == UC_ERR_OK) return uc;
    stop(outcome, nullptr, "the CPU emulator cannot be started");
    return nullptr;
}

}  // namespace qel::emu
