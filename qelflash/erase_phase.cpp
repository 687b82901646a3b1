/*
 * The erase phase of /FLASH and /ERASE: the range checked against the part
 * and the image, what the erase would take outside it kept, and the units
 * it covers erased by the part's family routine.
 */
#include "keep.h"
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

/* What /ERASE keeps goes into the current folder, what /FLASH keeps beside
 * the image. */
void Erase_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR)
{
    DWORD Start_Erase_SectorNo, Erase_Sector_Size;
    Check_Range(pFile != FILE_NONE);
    Start_Erase_SectorNo = gStart_Addr / gSector_Size;
    Erase_Sector_Size = updatesize / gSector_Size;
    if (updatesize & (gSector_Size - 1)) ++Erase_Sector_Size;
    /* The part erases whole units (or more, on some dies): what they hold
     * outside the range is kept before the first of them is erased. */
    if (!Row->Refusal)
        Keep_Flash(gErase_Reach, pFile, pFile == FILE_NONE ? "" : FileName, pFileBuffer, pFileBufR);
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
