#include "keep.h"

#include "phases.h"
#include "qelflash.h"
#include "stop.h"

DWORD gKept_From, gKept_To, gKept_Used;

/* The folder of a file name of 80 characters and a name of 8.3. */
static char Kept_Name[96];
/* The file the kept bytes are read from; FILE_NONE while there is none. */
static FHANDLE gKept_File = FILE_NONE;
/* Made by this run: before the flash changes, nothing needs it. */
static BYTE Kept_Made;
/* The name is the image's own: never taken, replaced or removed. */
static BYTE Kept_Is_Image;

/* "K" and the flash address of the first kept byte, so that the name says
 * what the file holds and is a DOS 8.3 name, in the folder of Beside. The
 * folder ends at the last '/', '\' or ':'; where Linux takes the last two
 * as part of a name, the name made still lies in Beside's folder. */
static void Name_Kept(const char *Beside, DWORD From)
{
    DWORD Folder = 0, n;
    for (n = 0; Beside[n]; ++n)
        if (Beside[n] == '/' || Beside[n] == '\\' || Beside[n] == ':') Folder = n + 1;
    for (n = 0; n < Folder; ++n) Kept_Name[n] = Beside[n];
    fmt_format(Kept_Name + Folder, (DWORD)sizeof Kept_Name - Folder, "K%07lX.BIN", From);
}

/* The same name, as DOS compares names: without regard to case. Where
 * Linux tells the two apart, the run is only refused. */
static BYTE Same_Name(const char *A, const char *B)
{
    for (;; ++A, ++B) {
        char a = (char)(*A >= 'a' && *A <= 'z' ? *A - 32 : *A);
        char b = (char)(*B >= 'a' && *B <= 'z' ? *B - 32 : *B);
        if (a != b) return 0;
        if (!a) return 1;
    }
}

/* For a run that stops: once the flash may have changed (or when the file is
 * one a stopped run left), says where the kept bytes are; a file this run
 * made before anything changed is removed. */
static void Kept_On_Stop(BYTE Flash_Changing)
{
    BYTE Needed = gKept_File != FILE_NONE && (Flash_Changing || !Kept_Made);
    if (gKept_File != FILE_NONE) file_close(gKept_File);
    gKept_File = FILE_NONE;
    if (Needed)
        con_printf("Flash 0x%lX-0x%lX is kept in %s: run the same command again to write it "
                   "back !!!\r\n",
                   gKept_From, gKept_To - 1, Kept_Name);
    else if (Kept_Made)
        file_remove(Kept_Name);
}

static DWORD Piece(DWORD Address, DWORD To)
{
    return To - Address < CHUNK ? To - Address : CHUNK;
}

/* Where the bytes of pBuffer[0, Size), flash Address on, that are not 0xFF
 * end; Used when all of them are. */
static DWORD Used_End(const BYTE *pBuffer, DWORD Address, DWORD Size, DWORD Used)
{
    while (Size && pBuffer[Size - 1] == 0xFF) --Size;
    return Size ? Address + Size : Used;
}

static BYTE Read_File_At(FHANDLE pFile, BYTE *pBuffer, DWORD Offset, DWORD Size)
{
    return file_seek(pFile, Offset, FILE_SEEK_SET) == 0 && file_read(pFile, pBuffer, Size) == Size;
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Kept_Failed(const char *Lead, const char *What)
{
    con_printf("%s%s File : %s => Failed !!!\r\n", Lead, What, Kept_Name);
    Abort_Operation();
}

/* Makes the file of the kept bytes, with its line. */
static FHANDLE Create_Kept(DWORD From, DWORD To)
{
    FHANDLE pFile;
    con_printf("Flash 0x%lX-0x%lX shares an erase unit with the range: kept in %s until it is "
               "written back\r\n",
               From, To - 1, Kept_Name);
    pFile = Kept_Is_Image ? FILE_NONE : file_create_replacing(Kept_Name);
    if (pFile == FILE_NONE) Kept_Failed("", "Create");
    return pFile;
}

static void Write_Kept(FHANDLE pFile, const BYTE *pBuffer, DWORD Size)
{
    if (file_write(pFile, pBuffer, Size) != Size) Kept_Failed("", "Write");
}

/* Reads flash [From, To) once. Bytes that are all 0xFF need no file: the
 * erase takes nothing from them. Once one is not, the file is made, the
 * 0xFF before it written (from pFill) and every piece after it; the file is
 * complete and on disk under its name before the first erase, so that even
 * a run killed after it leaves the bytes behind. Returns where the bytes
 * that are not 0xFF end; From when there are none. */
static DWORD Save_Kept(DWORD From, DWORD To, BYTE *pBuffer, BYTE *pFill)
{
    FHANDLE pFile = FILE_NONE;
    DWORD Address, Size, Used = From, Blank;
    for (Address = From; Address < To; Address += Size) {
        Check_Interrupt();
        Size = Piece(Address, To);
        Read_Back(pBuffer, Address, Size);
        Used = Used_End(pBuffer, Address, Size, Used);
        if (Used == From) continue;
        if (pFile == FILE_NONE) {
            pFile = Create_Kept(From, To);
            for (Blank = 0; Blank < CHUNK; ++Blank) pFill[Blank] = 0xFF;
            for (Blank = From; Blank < Address; Blank += Piece(Blank, Address))
                Write_Kept(pFile, pFill, Piece(Blank, Address));
        }
        Write_Kept(pFile, pBuffer, Size);
    }
    if (pFile == FILE_NONE) return Used;
    if (file_commit(pFile) != 0) Kept_Failed("", "Write");
    Kept_Made = 1;
    Stop_Register(Kept_On_Stop);
    gKept_File = file_open(Kept_Name, "rb");
    if (gKept_File == FILE_NONE) Kept_Failed("", "Open");
    return Used;
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Kept_Foreign(DWORD From, DWORD To)
{
    con_printf("%s does not fit flash 0x%lX-0x%lX: it may hold bytes another run kept, move it "
               "away; nothing was erased !!!\r\n",
               Kept_Name, From, To - 1);
    Abort_Operation();
}

/* A file of this name is what a run stopped after its erase left: the bytes
 * may now be only there. It belongs to this flash when it is as long as the
 * bytes and every flash byte could have come from it by an erase and part
 * of a program: an erase sets every bit and programming only clears bits,
 * so the flash has a 1 wherever the kept byte has one. Any other file is
 * not these bytes, and is never written over. Returns where the kept bytes
 * that are not 0xFF end. */
static DWORD Take_Kept(FHANDLE pFile, DWORD From, DWORD To, BYTE *pFlash, BYTE *pKept)
{
    DWORD Address, Size, k, Used = From;
    if (file_seek(pFile, 0, FILE_SEEK_END) != 0 || file_tell(pFile) != To - From)
        Kept_Foreign(From, To);
    for (Address = From; Address < To; Address += Size) {
        Check_Interrupt();
        Size = Piece(Address, To);
        Read_Back(pFlash, Address, Size);
        if (!Read_File_At(pFile, pKept, Address - From, Size)) Kept_Failed("", "Read");
        for (k = 0; k < Size; ++k)
            if ((BYTE)(pFlash[k] & pKept[k]) != pKept[k]) Kept_Foreign(From, To);
        Used = Used_End(pKept, Address, Size, Used);
    }
    con_printf("Flash 0x%lX-0x%lX shares an erase unit with the range: written back from %s, "
               "which a stopped run kept\r\n",
               From, To - 1, Kept_Name);
    gKept_File = pFile;
    Stop_Register(Kept_On_Stop);
    return Used;
}

void Keep_Flash(DWORD From, DWORD To, const char *Beside, BYTE *pBufA, BYTE *pBufB)
{
    FHANDLE pFile;
    DWORD Used = From;
    gKept_From = From;
    gKept_To = To;
    if (From != To) {
        Name_Kept(Beside, From);
        Kept_Is_Image = Same_Name(Kept_Name, Beside);
        pFile = Kept_Is_Image ? FILE_NONE : file_open(Kept_Name, "rb");
        if (pFile != FILE_NONE) {
            Used = Take_Kept(pFile, From, To, pBufA, pBufB);
        } else {
            Used = Save_Kept(From, To, pBufA, pBufB);
        }
    }
    gKept_Used = Used;
}

void Read_Kept(BYTE *pBuffer, DWORD Address, DWORD Size)
{
    DWORD k;
    if (gKept_File == FILE_NONE) {
        for (k = 0; k < Size; ++k) pBuffer[k] = 0xFF;
        return;
    }
    if (!Read_File_At(gKept_File, pBuffer, Address - gKept_From, Size)) Kept_Failed("\r\n", "Read");
}

void Drop_Kept(void)
{
    Stop_Unregister(Kept_On_Stop);
    if (gKept_File == FILE_NONE) return;
    file_close(gKept_File);
    gKept_File = FILE_NONE;
    if (file_remove(Kept_Name) != 0)
        con_printf("Remove File : %s => Failed: the bytes it holds are in the flash again\r\n",
                   Kept_Name);
}
