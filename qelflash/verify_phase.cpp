/*
 * The verify phase of /FLASH and /ERASE: the range and the kept bytes read
 * back and compared with what they were to hold.
 */
#include "flashops.h"
#include "keep.h"
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

/* The longest any write cycle of a known part may take: a 64 KB block. */
#define READY_BOUND_MS 10000u

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Verify_Failed(DWORD Address, BYTE Read, BYTE Expected)
{
    con_printf("Verify Error at 0x%lX : read 0x%02X, expected 0x%02X !!!\r\n", Address,
               (unsigned)Read, (unsigned)Expected);
    Abort_Operation();
}

/* Reads [Address, Address + Size) back and compares it with Expected. */
static void Verify_Chunk(BYTE *pFileBufR, DWORD Address, DWORD Size, const BYTE *Expected)
{
    DWORD k;
    Check_Interrupt();
    Read_Back(pFileBufR, Address, Size);
    for (k = 0; k < Size; ++k) {
        if (pFileBufR[k] != Expected[k]) Verify_Failed(Address + k, pFileBufR[k], Expected[k]);
    }
}

/* The part can take nothing or only part of what it is sent (protection it
 * kept, a write-protect pin, a worn block, an erase it ignored): read all of
 * it back, the kept bytes too. */
void Verify_Phase(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR)
{
    DWORD Address, Temp, To = gKept_To;
    Wait_Flash_Ready(READY_BOUND_MS);
    Seek_Image(pFile);
    for (Address = gStart_Addr; Address < To; Address += Temp) {
        Temp = To - Address >= CHUNK ? CHUNK : To - Address;
        Fill_Chunk(pFile, pFileBuffer, Address, Temp);
        Verify_Chunk(pFileBufR, Address, Temp, pFileBuffer);
    }
    Drop_Kept();
}
