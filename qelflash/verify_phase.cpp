/*
 * The verify phase: the flash read and compared with what it is to hold.
 * After /FLASH and /ERASE it reads the range and the kept bytes back; for
 * /VERIFY it is the whole run, over the range of the image, and changes
 * nothing.
 */
#include "flashops.h"
#include "keep.h"
#include "phases.h"
#include "qelflash.h"
#include "qelkbc.h"
#include "stop.h"

/* The differences /VERIFY shows one to a line: the first few are where to
 * look, and a screen full of them says no more than their count. */
#define SHOWN_MAX 8u

struct DIFFERENCE {
    DWORD Address;
    BYTE Flash, Image;
};

static DIFFERENCE gShown[SHOWN_MAX];
static DWORD gDiffering;

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Verify_Failed(DWORD Address, BYTE Read, BYTE Expected)
{
    con_printf("Verify Error at 0x%lX : read 0x%02X, expected 0x%02X !!!\r\n", Address,
               (unsigned)Read, (unsigned)Expected);
    Abort_Operation();
}

/* Reads flash [From, To) a chunk at a time and compares it with what
 * Fill_Chunk says it is to hold. Verify_Only: /VERIFY, which reads with the
 * read phase's "R" marks and counts every difference; otherwise the read-back
 * of a run that changed the flash, which ends at the first. */
static void Compare_Flash(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR, DWORD From, DWORD To,
                          BYTE Verify_Only)
{
    DWORD Address, Temp, k;
    for (Address = From; Address < To; Address += Temp) {
        Temp = To - Address >= CHUNK ? CHUNK : To - Address;
        Fill_Chunk(pFile, pFileBuffer, Address, Temp);
        Check_Interrupt();
        Fast_Read(pFileBufR, Address, Temp, Verify_Only);
        for (k = 0; k < Temp; ++k) {
            if (pFileBufR[k] == pFileBuffer[k]) continue;
            if (!Verify_Only) Verify_Failed(Address + k, pFileBufR[k], pFileBuffer[k]);
            if (gDiffering < SHOWN_MAX) {
                gShown[gDiffering].Address = Address + k;
                gShown[gDiffering].Flash = pFileBufR[k];
                gShown[gDiffering].Image = pFileBuffer[k];
            }
            ++gDiffering;
        }
    }
}

/* The part can take nothing or only part of what it is sent (protection it
 * kept, a write-protect pin, a worn block, an erase it ignored): read all of
 * it back, the kept bytes too. */
void Verify_Phase(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR)
{
    DWORD From = gStart_Addr, To = gStart_Addr + updatesize;
    BYTE r;
    for (r = 0; r < gKept_Count; ++r) {
        if (gKept[r].From < From) From = gKept[r].From;
        if (gKept[r].To > To) To = gKept[r].To;
    }
    Wait_Flash_Ready(WRITE_CYCLE_BOUND_MS);
    Compare_Flash(pFile, pFileBuffer, pFileBufR, From, To, 0);
    Drop_Kept();
}

/* The range and the image bytes are those /FLASH with the same switches
 * would program, so a /VERIFY after it checks what it wrote: bytes of the
 * range past the end of the image are compared with 0xFF, as /FLASH leaves
 * them erased. An empty range would be a match of nothing. */
BYTE Verify_Image(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR)
{
    DWORD n;
    Check_Range(1);
    if (updatesize == 0) Refuse_Range();
    con_printf("Start Verifying Flash....\r\n");
    Compare_Flash(pFile, pFileBuffer, pFileBufR, gStart_Addr, gStart_Addr + updatesize, 1);
    con_printf("\r\n");
    if (gDiffering == 0) {
        con_printf("Verify OK: 0x%lX bytes at 0x%lX match %s\r\n", updatesize, gStart_Addr,
                   FileName);
        return 1;
    }
    con_printf("Verify Error: 0x%lX of 0x%lX bytes at 0x%lX\r\ndiffer from %s !!!\r\n", gDiffering,
               updatesize, gStart_Addr, FileName);
    for (n = 0; n < gDiffering && n < SHOWN_MAX; ++n)
        con_printf("  0x%06lX : flash 0x%02X, image 0x%02X\r\n", gShown[n].Address,
                   (unsigned)gShown[n].Flash, (unsigned)gShown[n].Image);
    return 0;
}
