/*
 * The erase phase of /FLASH and /ERASE: the range checked against the part
 * and the image, what the erase would take outside it kept, and the units
 * it covers erased by the part's family routine.
 */
#include "keep.h"
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Refuse_Range(void)
{
    con_printf(" Volume size Error or Start Address Error!!!\r\n");
    Refuse();
}

/* Checks the range and sets updatesize. A range the part or the image cannot
 * hold is refused before anything is erased. */
static void Check_Range(BYTE Has_Image)
{
    if (gStart_Addr != 0 && gStart_Addr % gSector_Size != 0) {
        con_printf("The Start Address 0x%lX should be 0x%lX alignment!.....\r\n", gStart_Addr,
                   gSector_Size);
        Refuse();
    }
    if (gOperation_Volume) {
        if (Beyond(gStart_Addr, gOperation_Volume, gFlash_Size) ||
            (Has_Image && gFile_Offset > filesize)) {
            Refuse_Range();
        }
        updatesize = gOperation_Volume;
        return;
    }
    /* /ERASE without -V erases from the start to the end of the part: a
     * count of 0 would say "Operation OK" over a flash it never erased. */
    if (!Has_Image) {
        if (gStart_Addr >= gFlash_Size) Refuse_Range();
        updatesize = gFlash_Size - gStart_Addr;
        return;
    }
    /* Without -V the size comes from the image, read from the -O offset or
     * from its start. */
    if ((gFile_Offset ? gFile_Offset : gStart_Addr) > filesize) {
        Refuse_Range();
    }
    updatesize = gFile_Offset ? filesize - gFile_Offset : filesize - gStart_Addr;
    if (Beyond(gStart_Addr, updatesize, gFlash_Size)) {
        Refuse_Range();
    }
}

/* What /ERASE keeps goes into the current folder, what /FLASH keeps beside
 * the image. */
void Erase_Phase(const DISPATCH_ROW *Row, BYTE *pFileBuffer, BYTE *pFileBufR, BYTE Erase_Only)
{
    DWORD Start_Erase_SectorNo, Erase_Sector_Size;
    Check_Range(!Erase_Only);
    Start_Erase_SectorNo = gStart_Addr / gSector_Size;
    Erase_Sector_Size = updatesize / gSector_Size;
    if (updatesize & (gSector_Size - 1)) ++Erase_Sector_Size;
    /* The part erases whole units: the rest of the last one, past the
     * range, is kept before the first of them is erased. */
    if (!Row->Refusal)
        Keep_Flash(gStart_Addr + updatesize, (Start_Erase_SectorNo + Erase_Sector_Size) * gSector_Size,
                   Erase_Only ? "" : FileName, pFileBuffer, pFileBufR);
    con_printf("Start Erasing Flash Part !!\r\n");
    if (Row->Refusal) {
        con_printf("%s", Row->Refusal);
        Refuse();
    }
    Check_Interrupt();
    Stop_Flash_Changing();
    /* A part that stays write-protected is refused before its first erase
     * command: nothing has changed, so the EC may run again. */
    if (!Row->Erase((BYTE)Flash_ID, Start_Erase_SectorNo, Erase_Sector_Size)) Refuse();
    con_printf("\r\n");
}
