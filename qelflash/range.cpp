/*
 * The range /FLASH, /ERASE and /VERIFY work on: where it starts, how long it
 * is, and whether the part and the image hold it, decided before the first
 * command that erases, programs or compares a byte.
 */
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

void Refuse_Range(void)
{
    con_printf(" Volume size Error or Start Address Error!!!\r\n");
    Refuse();
}

void Check_Range(BYTE Has_Image)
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
