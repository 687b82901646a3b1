// What a backend gives the dispatch: one table of the hardware operations.
// The table in force is switched when a backend opens, takes privilege or
// closes, so a hardware access costs one indirect call and no checks.
#pragma once

#include "platform.h"

namespace qel::platform {

struct BackendOps {
    BYTE (*in8)(WORD port);
    void (*out8)(WORD port, BYTE value);
    DWORD (*in32)(WORD port);
    void (*out32)(WORD port, DWORD value);
    DWORD (*read32)(DWORD address);
    void (*write32)(DWORD address, DWORD value);
    void (*enter_flat)();
    void (*delay)(WORD ms);
    void (*gettime)(struct time* t);
    DWORD (*clock_ms)();
    void (*close)();  // releases what the backend holds
    const char* (*pci_driver)(BYTE bus, BYTE device, BYTE function);
    const char* (*port_driver)(WORD first, WORD last);
    BYTE (*phys_reachable)(DWORD address);
};

// Makes ops the table every access goes through from now on.
void use_backend(const BackendOps& ops);

// Each opens its backend and puts its table in force, or ends the run with
// one line naming what failed.
void open_board_backend(const char* dir);
void open_hardware_backend();

// Whether the open board answers at a physical address; false with no board.
bool board_backend_decodes(DWORD address);

// The exit status for a hardware that cannot be reached.
int fail_status();

}  // namespace qel::platform
