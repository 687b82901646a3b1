/*
 * The phases of a run, in the order the driver calls them: identification,
 * then the read phase (/DUMP, /CHKSUM), the erase, program and verify
 * phases (/FLASH, /ERASE) or the verify phase alone (/VERIFY), with the
 * range they work on, the image they take their bytes from and the table
 * that routes a part to its family's routines.
 */
#ifndef QEL_PHASES_H
#define QEL_PHASES_H

#include "chips/chips.h"
#include "platform.h"

/* start + volume > limit, without the 32-bit sum wrapping round. */
static inline BYTE Beyond(DWORD start, DWORD volume, DWORD limit)
{
    return start > limit || volume > limit - start;
}

/* ---- identification ---- */

/* Identifies the part behind the EC: its family's recogniser prints it and
 * sets gFlash_Size and gSector_Size. 0, after the refusal line, for none. */
WORD Get_Flash_ID(void);

/* ---- routing by identifier ---- */

struct DISPATCH_ROW {
    WORD First_ID, Last_ID;
    ERASE_ROUTINE Erase;
    PROGRAM_ROUTINE Program;
    const char *Refusal; /* printed instead of erasing, exit status 1 */
};

/* The row of the part; 0 for the parts this tool can only read (the
 * parallel Pm39, SST39 and W39 parts). */
const DISPATCH_ROW *Dispatch_Row(WORD ID);

/* ---- read phase ---- */

/* Reads flash [Addr, Addr + Size), Size at most CHUNK, with the fast read
 * the read phase uses; Show_Progress: with its "R" mark. */
void Fast_Read(BYTE *pBuffer, DWORD Addr, DWORD Size, BYTE Show_Progress);

/* The same without progress marks. */
void Read_Back(BYTE *pBuffer, DWORD Addr, DWORD Size);

/* Makes the dump file, beside FileName, before the EC is touched; ends the
 * run when it cannot be made. */
void Create_Dump(void);

/* /DUMP and /CHKSUM: reads the range, sums it and writes the dump, if one
 * was made. */
void Read_Phase(BYTE *pFileBufR);

/* ---- the range ---- */

/* Checks the range against the part (and, Has_Image, the image) and sets
 * updatesize; refuses it, before anything is done to the flash, when the
 * start is not on an erase unit or the part or the image cannot hold it. */
void Check_Range(BYTE Has_Image);

/* The refusal of a range the part or the image cannot hold. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void Refuse_Range(void);

/* ---- the image ---- */

/* Opens FileName, takes its size into filesize and prints it; ends the run
 * when it is not an image. */
FHANDLE Open_Image(void);

/* The bytes flash [Address, Address + Size) of the range is to hold: the
 * image's (0xFF past its end), or 0xFF for /ERASE, which has no image
 * (pFile is FILE_NONE). */
void Range_Bytes(FHANDLE pFile, BYTE *pBuffer, DWORD Address, DWORD Size);

/* ---- erase, program and verify phases ---- */

/* Checks the range, keeps what the erase would take outside it and erases
 * the units it covers. pFile is the image, FILE_NONE for /ERASE. */
void Erase_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR);

/* Programs the image over the range and the kept bytes around it. */
void Program_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer);

/* Reads the range and the kept bytes back and compares them with what they
 * were to hold; a difference ends the run with the EC held. */
void Verify_Phase(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR);

/* /VERIFY: checks the range as /FLASH does, reads it with the read phase's
 * marks and compares it with the image, changing nothing. 1 when the flash
 * holds the image, 0 after the differences are shown. */
BYTE Verify_Image(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR);

#endif
