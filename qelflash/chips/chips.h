/*
 * The ten flash families: each one's recogniser, erase routine and program
 * routine. Every family file holds its parts table and the data of its
 * sequences; the protocol itself is in flashops.
 */
#ifndef QEL_CHIPS_H
#define QEL_CHIPS_H

#include "platform.h"

/* Gives the flash families common call signatures, so a caller can pick routines by family and use
   them alike. A recogniser comes first: it takes the device code and hands back the flash and
   sector sizes through its pointers. The sector size then goes to the erase routine, and
   programming follows with an address, a size and the data. */
typedef BYTE (*RECOGNISER)(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
/* DeviceID matters here because one opcode can erase different sizes: on ST parts 0xD8 takes 32 KB
   for code 0x11 and 64 KB for 0x14. */
typedef BYTE (*ERASE_ROUTINE)(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
typedef BYTE (*PROGRAM_ROUTINE)(DWORD Start_Addr, DWORD Size, const BYTE *buffer);

/* Device codes are unique only within a family, so the manufacturer must be settled first: 0x13 is
   a 512 KB part for EON but a 1 MB part for Spansion. */
BYTE Support_EON_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_AMIC_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_NEX_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_SPANSION_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_MX_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_PMC_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_SST_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_WINBOND_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_AT_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);
BYTE Support_STM_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize);

BYTE EON_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE MX_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE Winbond_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE SST_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE AT_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE PMC_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE AMIC_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE NEX_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE SPANSION_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE STM_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);

BYTE EON_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE MX_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE Winbond_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE AMIC_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE NEX_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE SPANSION_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE PMC_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE AT_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
BYTE STM_Program_SPI(DWORD Start_Addr, DWORD Size, const BYTE *buffer);
/* SST auto-increment: byte mode (0xAF) and word mode (0xAD). Word mode
 * programs buffer[Size] too when Size is odd. */
BYTE SST_Program_SPI(DWORD Start_Address, DWORD Size, const BYTE *buffer);
/* Size must not be 0, since the first command goes out before Size is looked at. A Size of 5
   becomes 6: three commands, the last reading buffer[4] and buffer[5]. */
BYTE SST_Program_SPI2(DWORD Start_Address, DWORD Size, const BYTE *buffer);

#endif
