/*
 * The image /FLASH programs and /VERIFY compares with: opened and sized
 * before the EC is touched, then read in chunks, from the -O offset or its
 * first byte, as the flash is programmed and read back.
 */
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Image_Open_Failed(void)
{
    con_printf("Open File : %s => Failed !!!\r\n", FileName);
    sys_exit(1);
}

/* Only a regular file whose size fits 32 bits is an image: a folder, a FIFO
 * or a pipe has no size to check the range against, and a size taken
 * modulo 2^32 would program a fraction of the file and call it done. An
 * empty file holds no firmware: flashing it would erase and call it done. */
FHANDLE Open_Image(void)
{
    FHANDLE pFile = file_open(FileName, "rb");
    if (pFile == FILE_NONE || file_seek(pFile, 0, FILE_SEEK_END) != 0) Image_Open_Failed();
    filesize = file_tell(pFile);
    file_seek(pFile, 0, FILE_SEEK_SET);
    con_printf("file size <0x%lX Bytes>\n", filesize);
    if (filesize == 0) Image_Open_Failed();
    return pFile;
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Image_Read_Failed(void)
{
    con_printf("\r\nRead File : %s => Failed !!!\r\n", FileName);
    Abort_Operation();
}

/* The bytes flash [Address, Address + Size) of the range is to hold: the
 * image's, from the -O offset or its first byte on (0xFF for /ERASE, which
 * has no image: pFile is FILE_NONE). Bytes the image does not hold are
 * 0xFF, which leaves those cells erased. A read that brings less than the
 * image holds is a failure, never a reason to program 0xFF in place of
 * firmware. */
void Range_Bytes(FHANDLE pFile, BYTE *pBuffer, DWORD Address, DWORD Size)
{
    DWORD Pos = gFile_Offset + (Address - gStart_Addr);
    DWORD Want = pFile != FILE_NONE && Pos < filesize ? filesize - Pos : 0;
    DWORD Got = 0;
    if (Want > Size) Want = Size;
    if (Want && (file_seek(pFile, Pos, FILE_SEEK_SET) != 0 || (Got = file_read(pFile, pBuffer, Want)) != Want))
        Image_Read_Failed();
    while (Got < Size) pBuffer[Got++] = 0xFF;
}
