/*
 * The image /FLASH programs and /VERIFY compares with: opened and sized
 * before the EC is touched, then read in chunks, from the -O offset or its
 * first byte, as the flash is programmed and read back.
 */
#include "keep.h"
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

/* Reads the Size image bytes that go to the flash from position Pos of the
 * image on; bytes the image does not hold are 0xFF, which leaves those cells
 * erased. A read that brings less than the image holds is a failure, never
 * a reason to program 0xFF in place of firmware. */
static void Read_Image(FHANDLE pFile, BYTE *pFileBuffer, DWORD Pos, DWORD Size)
{
    DWORD Want = Pos < filesize ? filesize - Pos : 0;
    DWORD Got;
    if (Want > Size) Want = Size;
    Got = Want ? file_read(pFile, pFileBuffer, Want) : 0;
    if (Got != Want) Image_Read_Failed();
    while (Got < Size) pFileBuffer[Got++] = 0xFF;
}

/* Reading starts at the -O offset, or at the image's first byte. */
void Seek_Image(FHANDLE pFile)
{
    if (pFile != FILE_NONE && file_seek(pFile, gFile_Offset, FILE_SEEK_SET) != 0)
        Image_Read_Failed();
}

/* The bytes flash [Address, Address + Size) is to hold: the image's within
 * the range (0xFF for /ERASE, which has no image: pFile is FILE_NONE), the
 * kept ones after it. Image bytes are read in order, from Seek_Image on. */
void Fill_Chunk(FHANDLE pFile, BYTE *pFileBuffer, DWORD Address, DWORD Size)
{
    DWORD Range_End = gStart_Addr + updatesize;
    DWORD In_Range = Address < Range_End ? Range_End - Address : 0;
    DWORD k;
    if (In_Range > Size) In_Range = Size;
    if (pFile != FILE_NONE)
        Read_Image(pFile, pFileBuffer, gFile_Offset + (Address - gStart_Addr), In_Range);
    else
        for (k = 0; k < In_Range; ++k) pFileBuffer[k] = 0xFF;
    if (In_Range < Size) Read_Kept(pFileBuffer + In_Range, Address + In_Range, Size - In_Range);
    if (Size < CHUNK) pFileBuffer[Size] = 0xFF; /* word mode may program one more */
}
