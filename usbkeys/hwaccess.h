/*
 * usbkeys hardware primitives: PCI configuration mechanism #1 and 32-bit
 * physical memory. They take no arguments: the caller sets the variables
 * below, calls, and reads the result from the same variables.
 */
#ifndef USBKEYS_HWACCESS_H
#define USBKEYS_HWACCESS_H

#include "platform.h"

extern DWORD PCI_Ctrl; /* configuration address for 0xCF8, sent unchanged */
extern DWORD PCI_Data; /* configuration data: out of ReadPCI, into WritePCI */
extern DWORD MemAddr;  /* physical address for the memory primitives */
extern DWORD MemData;  /* memory data: out of ReadMemD, into WriteMemD */

void ReadPCI(void);   /* PCI_Ctrl -> 0xCF8, then 0xCFC -> PCI_Data */
void WritePCI(void);  /* PCI_Ctrl -> 0xCF8, then PCI_Data -> 0xCFC */
void ReadMemD(void);  /* one 32-bit read at MemAddr into MemData */
void WriteMemD(void); /* one 32-bit write of MemData at MemAddr */

/* Makes 32-bit physical addresses reachable by ReadMemD and WriteMemD.
 * Called once, before the first memory access. */
void EnterFlatMode(void);

#endif
