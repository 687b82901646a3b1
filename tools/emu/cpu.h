// The emulated processor both runners drive: unicorn's x86, in real mode for
// DOS and in long mode for UEFI.
#pragma once

#include "outcome.h"

namespace qel::emu {

// The processor in mode, or 0 with the run stopped.
uc_engine* open_cpu(uc_mode mode, Outcome& outcome);

}  // namespace qel::emu
