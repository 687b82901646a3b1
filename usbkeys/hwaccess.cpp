/*
 * usbkeys hardware primitives. A configuration access is the address written
 * to 0xCF8 as one dword, then one dword access of 0xCFC; the chipset latches
 * the address, so the two must come in that order. A memory access is one
 * dword access at the physical address: a controller register read or written
 * in pieces would see half-updated values.
 */
#include "hwaccess.h"

#define PCI_CONFIG_ADDRESS 0x0CF8
#define PCI_CONFIG_DATA 0x0CFC

DWORD PCI_Ctrl;
DWORD PCI_Data;
DWORD MemAddr;
DWORD MemData;

void ReadPCI(void)
{
    outportd(PCI_CONFIG_ADDRESS, PCI_Ctrl);
    PCI_Data = inportd(PCI_CONFIG_DATA);
}

void WritePCI(void)
{
    outportd(PCI_CONFIG_ADDRESS, PCI_Ctrl);
    outportd(PCI_CONFIG_DATA, PCI_Data);
}

void ReadMemD(void)
{
    MemData = phys_read32(MemAddr);
}

void WriteMemD(void)
{
    phys_write32(MemAddr, MemData);
}

/* On Linux (and on the virtual board) the platform maps physical memory for
 * us. The DOS build gives DS..GS 4 GiB limits instead (a descriptor table, a
 * brief trip into protected mode and back), behind the same platform call;
 * under a memory manager that trip is impossible and the call ends the run
 * before anything is changed. */
void EnterFlatMode(void)
{
    flat_mode_enter();
}
