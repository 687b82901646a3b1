/*
 * The file that holds kept flash bytes. It says which run it belongs to, so
 * that a run takes it only on the flash it came from: a file on a stick that
 * went from one machine to another, or one another user left, must never be
 * written into this flash. Every layer writes the same bytes (the core makes
 * them; a file layer only carries them), little-endian:
 *
 *   0   8  "QELKEPT" and the format, 1
 *   8   2  the part's identifier (Flash_ID)
 *   10  1  the command: 'F' (/FLASH) or 'E' (/ERASE)
 *   11  1  the number of kept regions, 1 to KEPT_FILE_REGIONS
 *   12  4  the range's first address
 *   16  4  the address after the range's last byte
 *   20  4  the most one erase command of the part may clear (its unit, or
 *          more on a part some of whose dies erase more)
 *   24  8  per region: its first flash address and the one after its end
 *   ...    the bytes of every region, in order
 *   end 4  CRC-32 of everything before it
 */
#ifndef QEL_KEPT_FILE_H
#define QEL_KEPT_FILE_H

#include "platform.h"

#define KEPT_FILE_REGIONS 4
#define KEPT_HEAD_FIXED 24u
#define KEPT_HEAD_MAX (KEPT_HEAD_FIXED + 8u * KEPT_FILE_REGIONS)

struct KEPT_HEAD {
    WORD Part;
    BYTE Command;
    BYTE Count;
    DWORD Start, End, Reach;
    DWORD From[KEPT_FILE_REGIONS], To[KEPT_FILE_REGIONS];
};

/* The bytes of the head, before the regions' bytes. */
DWORD Kept_Head_Size(const KEPT_HEAD *Head);
/* The whole file's length: the head, the regions' bytes and the CRC. */
DWORD Kept_File_Size(const KEPT_HEAD *Head);

/* Head into Out, Kept_Head_Size bytes. */
void Encode_Kept_Head(const KEPT_HEAD *Head, BYTE *Out);
/* 1 when the Size bytes a file begins with start as a file of kept bytes
 * does (its magic and format); the rest of the head is then another run's
 * unless it is this run's, byte for byte. */
BYTE Is_Kept_Head(const BYTE *In, DWORD Size);

/* The file's CRC-32 (crc32_update) starts from CRC_START and ends with
 * CRC_FINISH. */
#define CRC_START 0xFFFFFFFFu
#define CRC_FINISH(Crc) (~(Crc))

void Put_Dword(BYTE *Out, DWORD Value);
DWORD Get_Dword(const BYTE *In);

#endif
