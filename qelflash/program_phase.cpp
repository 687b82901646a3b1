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
 * starts on an erase unit, what /ERASE puts back on a page of its own), so
 * every page command the routines send is too. */
static void Program_Stream(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer, DWORD From,
                           DWORD To)
{
    DWORD BeginAddr, TempProgramSize;
    Seek_Image(pFile);
    for (BeginAddr = From; BeginAddr < To; BeginAddr += TempProgramSize) {
        Check_Interrupt();
        TempProgramSize = To - BeginAddr >= CHUNK ? CHUNK : To - BeginAddr;
        Fill_Chunk(pFile, pFileBuffer, BeginAddr, TempProgramSize);
        Row->Program(BeginAddr, TempProgramSize, pFileBuffer);
    }
    con_printf("\r\n");
}

/* /FLASH programs the image over the range and the kept bytes after it as
 * one stream; /ERASE puts back only the kept bytes, from the start of the
 * page they begin in (0xFF before them leaves those cells erased). */
void Program_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer)
{
    if (pFile != FILE_NONE) {
        con_printf("Start Updating Flash....\r\n");
        Program_Stream(Row, pFile, pFileBuffer, gStart_Addr, gKept_Used);
    } else if (gKept_Used != gKept_From) {
        con_printf("Start Restoring Flash 0x%lX-0x%lX....\r\n", gKept_From, gKept_To - 1);
        Program_Stream(Row, pFile, pFileBuffer, gKept_From / PAGE * PAGE, gKept_Used);
    }
}
