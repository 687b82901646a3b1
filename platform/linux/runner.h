// What the runners (qeldos) ask of the platform beyond the tools' own
// services: a machine that places memory of its own beside the board's
// devices needs to know where those devices sit.
#pragma once

#include "platform.h"

namespace qel::platform {

// Whether the virtual board in use answers a 32-bit access at a physical
// address (an OHCI register block). Opens the backend from the environment
// first, as a run's first access does; false on real hardware, which no
// runner drives. Neither a bus access nor a trace line.
bool board_decodes_memory(DWORD address);

}  // namespace qel::platform
