// Physical memory on the bare machine: 32-bit loads and stores at the
// physical address itself, which is also the address the program sees
// (while boot services run, memory, PCI memory included, is
// identity-mapped). The ports are x86_ports.cpp's.
#include "layer.h"

// One 32-bit access each, so a controller register is never seen half read
// or half written.
DWORD phys_read32(DWORD address)
{
    return *reinterpret_cast<volatile DWORD*>(static_cast<qel::efi::UINTN>(address));
}

void phys_write32(DWORD address, DWORD value)
{
    *reinterpret_cast<volatile DWORD*>(static_cast<qel::efi::UINTN>(address)) = value;
}

// Already flat: there is nothing to enter. The entry asks the processor's
// physical address width all the same (CPUID 80000008h; at least 36 bits on
// any x86-64, so the identity map reaches every 32-bit address): a machine
// that stands in for the firmware, as qelefi does, takes that question for
// the entry and shows it in the trace where the other builds show theirs.
void flat_mode_enter(void)
{
    unsigned leaf = 0x80000008u, b, c, d;
    asm volatile("cpuid" : "+a"(leaf), "=b"(b), "=c"(c), "=d"(d));
}

// Under the UEFI Shell nothing but the tool drives the hardware: no driver
// owns a device or a port the way an operating system's do, and every
// address below 4 GiB is mapped.
const char* pci_driver(BYTE, BYTE, BYTE) { return nullptr; }

const char* port_driver(WORD, WORD) { return nullptr; }

BYTE phys_reachable(DWORD) { return 1; }
