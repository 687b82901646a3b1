/*
 * The program phase of /FLASH, and of /ERASE where it puts kept bytes back:
 * chunks of the image and of the kept bytes handed to the part's family
 * routine.
 */
#include "keep.h"
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

/* A page program wraps within its 256-byte page: one begun inside a page
 * would put bytes into the wrong cells. */
#define PAGE 256u

/* Programs [From, To) in chunks from From on. From is on a page (the range
 * starts on an erase unit, what is kept before it on a sector, what /ERASE
 * puts back after it on a page of its own), so every page command the
 * routines send is too. */
static void Program_Stream(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer, DWORD From,
                           DWORD To)
{
    DWORD BeginAddr, TempProgramSize;
    for (BeginAddr = From; BeginAddr < To; BeginAddr += TempProgramSize) {
        Check_Interrupt();
        TempProgramSize = To - BeginAddr >= CHUNK ? CHUNK : To - BeginAddr;
        Fill_Chunk(pFile, pFileBuffer, BeginAddr, TempProgramSize);
        Row->Program(BeginAddr, TempProgramSize, pFileBuffer);
    }
    con_printf("\r\n");
}

/* /FLASH programs the kept bytes before the range, the image over it and
 * the kept bytes after it as one stream, leaving out kept bytes that are
 * 0xFF at either end; /ERASE puts back only the kept bytes, each region
 * from the start of the page it begins in (0xFF before them leaves those
 * cells erased). */
void Program_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer)
{
    DWORD From = gStart_Addr, To = gStart_Addr + updatesize;
    BYTE r;
    if (pFile != FILE_NONE) {
        for (r = 0; r < gKept_Count; ++r) {
            if (gKept[r].To <= gStart_Addr && gKept[r].Used != gKept[r].From) From = gKept[r].From;
            if (gKept[r].From >= To) To = gKept[r].Used;
        }
        con_printf("Start Updating Flash....\r\n");
        Program_Stream(Row, pFile, pFileBuffer, From, To);
        return;
    }
    for (r = 0; r < gKept_Count; ++r) {
        if (gKept[r].Used == gKept[r].From) continue;
        con_printf("Start Restoring Flash 0x%lX-0x%lX....\r\n", gKept[r].From, gKept[r].To - 1);
        Program_Stream(Row, pFile, pFileBuffer, gKept[r].From / PAGE * PAGE, gKept[r].Used);
    }
}
