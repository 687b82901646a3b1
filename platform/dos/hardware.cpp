// Physical memory on the bare machine: 32-bit accesses through a segment
// with a 4 GiB limit and base 0. The ports are x86_ports.cpp's.
#include "dos.h"

// FS = 0 after the flat entry: base 0, limit 4 GiB, so the 32-bit offset is
// the physical address. One instruction, so a controller register is never
// seen half read or half written.
DWORD phys_read32(DWORD address)
{
    DWORD value;
    WORD saved;
    asm volatile("movw %%fs, %w1\n\t"
                 "movw %w3, %%fs\n\t"
                 "movl %%fs:(%2), %0\n\t"
                 "movw %w1, %%fs"
                 : "=r"(value), "=&r"(saved)
                 : "r"(address), "r"(static_cast<WORD>(0))
                 : "memory");
    return value;
}

void phys_write32(DWORD address, DWORD value)
{
    WORD saved;
    asm volatile("movw %%fs, %w0\n\t"
                 "movw %w3, %%fs\n\t"
                 "movl %2, %%fs:(%1)\n\t"
                 "movw %w0, %%fs"
                 : "=&r"(saved)
                 : "r"(address), "r"(value), "r"(static_cast<WORD>(0))
                 : "memory");
}

// Under a memory manager the machine runs this program in virtual-8086 mode,
// where the flat entry is impossible and a 32-bit offset above 64 KB faults:
// the run ends here, before a port or the memory is touched.
void flat_mode_enter(void)
{
    if (dos_flat_enter() == 0) return;
    con_printf(" Error: flat memory cannot be reached under a memory manager\n"
               " (virtual-8086 mode); boot without EMM386 or another memory manager\n");
    sys_exit(qel::dos::fail_status());
}

// A DOS machine runs nothing but the tool: no driver owns a device or a port,
// and flat memory reaches every address.
const char* pci_driver(BYTE, BYTE, BYTE) { return nullptr; }

const char* port_driver(WORD, WORD) { return nullptr; }

BYTE phys_reachable(DWORD) { return 1; }
