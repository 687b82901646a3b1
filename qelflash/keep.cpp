#include "keep.h"

#include "kept_file.h"
#include "phases.h"
#include "qelflash.h"
#include "stop.h"

KEPT_REGION gKept[KEPT_MAX];
BYTE gKept_Count;

/* The folder of a file name of 80 characters and a name of 8.3. */
static char Kept_Name[96];
/* The file the kept bytes are read from; FILE_NONE while there is none. */
static FHANDLE gKept_File = FILE_NONE;
/* Made by this run: before the flash changes, nothing needs it. */
static BYTE Kept_Made;
/* The name is the image's own: never taken, replaced or removed. */
static BYTE Kept_Is_Image;
/* What a file of this run's kept bytes says of the run. */
static KEPT_HEAD Run_Head;

static DWORD Range_End(void)
{
    return gStart_Addr + updatesize;
}

/* An erase may clear the whole Reach-sized sector of each unit it is told:
 * what such sectors hold outside the range is kept, before its start (on
 * a part whose unit is the reach, the range starts on one) and after its
 * end. */
static void Plan_Regions(DWORD Reach, FHANDLE pImage)
{
    DWORD Start = gStart_Addr, End = Range_End();
    DWORD Before = Start / Reach * Reach, After = (End + Reach - 1) / Reach * Reach;
    BYTE r;
    gKept_Count = 0;
    if (updatesize && Before < Start) {
        gKept[gKept_Count].From = Before;
        gKept[gKept_Count++].To = Start;
    }
    if (updatesize && End < After) {
        gKept[gKept_Count].From = End;
        gKept[gKept_Count++].To = After;
    }
    Run_Head.Part = Flash_ID;
    Run_Head.Command = pImage != FILE_NONE ? 'F' : 'E';
    Run_Head.Count = gKept_Count;
    Run_Head.Start = Start;
    Run_Head.End = End;
    Run_Head.Reach = Reach;
    for (r = 0; r < gKept_Count; ++r) {
        gKept[r].Used = gKept[r].From;
        Run_Head.From[r] = gKept[r].From;
        Run_Head.To[r] = gKept[r].To;
    }
}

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

/* For each region: "Flash 0xFROM-0xTO " and Tail, which names the
 * file with its %s. */
static void Say_Regions(const char *Tail)
{
    BYTE r;
    for (r = 0; r < gKept_Count; ++r) {
        con_printf("Flash 0x%lX-0x%lX ", gKept[r].From, gKept[r].To - 1);
        con_printf(Tail, Kept_Name);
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
        Say_Regions("is kept in %s:\r\nrun the same command again to write it back !!!\r\n");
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

/* Where the bytes of region r begin in the file. */
static DWORD Region_Offset(BYTE r)
{
    DWORD Offset = Kept_Head_Size(&Run_Head);
    BYTE n;
    for (n = 0; n < r; ++n) Offset += gKept[n].To - gKept[n].From;
    return Offset;
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Kept_Failed(const char *Lead, const char *What)
{
    con_printf("%s%s File : %s => Failed !!!\r\n", Lead, What, Kept_Name);
    Abort_Operation();
}

/* The end of every refusal of a file in the way that this run may not
 * take: it is left as it is, and the run stops before its erase. */
#if defined(__cplusplus)
[[noreturn]]
#endif
static void Move_It_Away(void)
{
    con_printf("move it away; nothing was erased !!!\r\n");
    Abort_Operation();
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Kept_Refused(const char *Why)
{
    con_printf("%s %s:\r\n", Kept_Name, Why);
    Move_It_Away();
}

static DWORD Write_Kept(FHANDLE pFile, const BYTE *pBuffer, DWORD Size, DWORD Crc)
{
    if (file_write(pFile, pBuffer, Size) != Size) Kept_Failed("", "Write");
    return crc32_update(Crc, pBuffer, Size);
}

/* Makes the file of the kept bytes, with its lines: the head, then Blank
 * bytes of 0xFF (from pFill) for the kept bytes read so far. */
static FHANDLE Create_Kept(BYTE *pFill, DWORD Blank, DWORD *Crc)
{
    FHANDLE pFile;
    DWORD n;
    Say_Regions("shares an erase unit with the range:\r\nkept in %s until it is written back\r\n");
    pFile = Kept_Is_Image ? FILE_NONE : file_create_new(Kept_Name);
    if (pFile == FILE_NONE) Kept_Failed("", "Create");
    Encode_Kept_Head(&Run_Head, pFill);
    *Crc = Write_Kept(pFile, pFill, Kept_Head_Size(&Run_Head), CRC_START);
    for (n = 0; n < CHUNK; ++n) pFill[n] = 0xFF;
    for (n = 0; n < Blank; n += Piece(n, Blank)) *Crc = Write_Kept(pFile, pFill, Piece(n, Blank), *Crc);
    return pFile;
}

/* Puts the CRC after the bytes and the file in place; from here it is on
 * disk under its name, before the first erase. */
static void Finish_Kept(FHANDLE pFile, BYTE *pBuffer, DWORD Crc)
{
    BYTE Found;
    Put_Dword(pBuffer, CRC_FINISH(Crc));
    Write_Kept(pFile, pBuffer, 4, Crc);
    if (file_commit(pFile) != 0) Kept_Failed("", "Write");
    Kept_Made = 1;
    Stop_Register(Kept_On_Stop);
    gKept_File = file_open_own(Kept_Name, &Found);
    if (gKept_File == FILE_NONE) Kept_Failed("", "Open");
}

/* Reads every region once. Bytes that are all 0xFF need no file: the erase
 * takes nothing from them. Once one is not, the file is made, the 0xFF
 * before it written and every piece after it; the file is complete and on
 * disk under its name before the first erase, so that even a run killed
 * after it leaves the bytes behind. */
static void Save_Kept(BYTE *pBuffer, BYTE *pFill)
{
    FHANDLE pFile = FILE_NONE;
    DWORD Address, Size, Read = 0, Crc = CRC_START;
    BYTE r;
    for (r = 0; r < gKept_Count; ++r) {
        KEPT_REGION *R = &gKept[r];
        for (Address = R->From; Address < R->To; Address += Size, Read += Size) {
            Check_Interrupt();
            Size = Piece(Address, R->To);
            Read_Back(pBuffer, Address, Size);
            R->Used = Used_End(pBuffer, Address, Size, R->Used);
            if (pFile == FILE_NONE && R->Used == R->From) continue;
            if (pFile == FILE_NONE) pFile = Create_Kept(pFill, Read, &Crc);
            Crc = Write_Kept(pFile, pBuffer, Size, Crc);
        }
    }
    if (pFile != FILE_NONE) Finish_Kept(pFile, pBuffer, Crc);
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Kept_Foreign(void)
{
    con_printf("%s does not fit flash 0x%lX-0x%lX:\r\nit may hold bytes another run kept, ", Kept_Name,
               gKept[0].From, gKept[gKept_Count - 1].To - 1);
    Move_It_Away();
}

/* A file that says it holds another run's bytes: of another part, another
 * command or another range. pBuffer holds CHUNK bytes. */
static void Check_Run(FHANDLE pFile, BYTE *pBuffer)
{
    DWORD Got = file_seek(pFile, 0, FILE_SEEK_SET) == 0 ? file_read(pFile, pBuffer, KEPT_HEAD_MAX) : 0;
    DWORD Size = Kept_Head_Size(&Run_Head), n;
    BYTE *pMine = pBuffer + KEPT_HEAD_MAX;
    if (!Is_Kept_Head(pBuffer, Got)) Kept_Refused("is not a whole file of kept bytes");
    Encode_Kept_Head(&Run_Head, pMine);
    for (n = 0; n < Size && n < Got && pBuffer[n] == pMine[n]; ++n) {
    }
    if (n < Size) {
        con_printf("%s was kept by another run\r\n(part 0x%X, %s of 0x%lX-0x%lX):\r\n", Kept_Name,
                   (unsigned)(pBuffer[8] | pBuffer[9] << 8), pBuffer[10] == 'F' ? "/FLASH" : "/ERASE",
                   Get_Dword(pBuffer + 12), Get_Dword(pBuffer + 16) - 1);
        Move_It_Away();
    }
    if (file_seek(pFile, 0, FILE_SEEK_END) != 0 || file_tell(pFile) != Kept_File_Size(&Run_Head))
        Kept_Refused("is not a whole file of kept bytes");
}

/* Whether the range's part of the sectors the regions lie in holds what a
 * run of this command erased and began to program there: erased, or the
 * range's bytes, or on the way from one to the other (an erase sets every
 * bit, programming only clears bits). */
static BYTE Range_Fits(FHANDLE pImage, BYTE *pFlash, BYTE *pWant)
{
    DWORD From, To, Address, Size, k;
    BYTE r;
    for (r = 0; r < gKept_Count; ++r) {
        const KEPT_REGION *R = &gKept[r];
        From = R->To <= gStart_Addr ? gStart_Addr : R->To - Run_Head.Reach;
        To = R->To <= gStart_Addr ? R->From + Run_Head.Reach : Range_End();
        if (From < gStart_Addr) From = gStart_Addr;
        if (To > Range_End()) To = Range_End();
        for (Address = From; Address < To; Address += Size) {
            Check_Interrupt();
            Size = Piece(Address, To);
            Read_Back(pFlash, Address, Size);
            Range_Bytes(pImage, pWant, Address, Size);
            for (k = 0; k < Size; ++k)
                if ((BYTE)(pFlash[k] & pWant[k]) != pWant[k]) return 0;
        }
    }
    return 1;
}

/* A file of this name is what a run stopped after its erase left: the bytes
 * may now be only there. It is taken when it says it is this run's, is
 * whole (its CRC), and the flash is in a state the same command, stopped on
 * this flash, leaves: as the file holds it (stopped before its erase), or
 * the kept bytes and the range's part of their sectors each erased, written
 * or on the way. Any other file is not these bytes, and is never written
 * over. */
static void Take_Kept(FHANDLE pFile, FHANDLE pImage, BYTE *pFlash, BYTE *pKept)
{
    DWORD Address, Size, k, Offset, Crc;
    BYTE Exact = 1, Fits = 1, r;
    Check_Run(pFile, pFlash);
    Offset = Kept_Head_Size(&Run_Head);
    if (!Read_File_At(pFile, pKept, 0, Offset)) Kept_Failed("", "Read");
    Crc = crc32_update(CRC_START, pKept, Offset);
    for (r = 0; r < gKept_Count; ++r) {
        KEPT_REGION *R = &gKept[r];
        for (Address = R->From; Address < R->To; Address += Size, Offset += Size) {
            Check_Interrupt();
            Size = Piece(Address, R->To);
            Read_Back(pFlash, Address, Size);
            if (!Read_File_At(pFile, pKept, Offset, Size)) Kept_Failed("", "Read");
            Crc = crc32_update(Crc, pKept, Size);
            for (k = 0; k < Size; ++k) {
                Exact = Exact && pFlash[k] == pKept[k];
                Fits = Fits && (BYTE)(pFlash[k] & pKept[k]) == pKept[k];
            }
            R->Used = Used_End(pKept, Address, Size, R->Used);
        }
    }
    if (!Read_File_At(pFile, pKept, Offset, 4) || Get_Dword(pKept) != CRC_FINISH(Crc))
        Kept_Refused("is not a whole file of kept bytes");
    if (!Exact && (!Fits || !Range_Fits(pImage, pFlash, pKept))) Kept_Foreign();
    Say_Regions("shares an erase unit with the range:\r\nwritten back from %s, which a stopped run kept\r\n");
    gKept_File = pFile;
    Stop_Register(Kept_On_Stop);
}

/* Runs once a run, before the first erase: built for size rather than
 * speed, since the DOS program's one segment holds it beside its stack. */
[[gnu::cold]] void Keep_Flash(DWORD Reach, FHANDLE pImage, const char *Beside, BYTE *pBufA, BYTE *pBufB)
{
    FHANDLE pFile = FILE_NONE;
    BYTE Found = 0;
    Plan_Regions(Reach, pImage);
    if (!gKept_Count) return;
    Name_Kept(Beside, gKept[0].From);
    /* The image under another name (a link, "K0000800.BIN." on DOS) is
     * never taken for the kept bytes, nor made into their file. */
    Kept_Is_Image = Beside[0] && file_same(Kept_Name, Beside);
    if (!Kept_Is_Image) pFile = file_open_own(Kept_Name, &Found);
    if (pFile != FILE_NONE) {
        Take_Kept(pFile, pImage, pBufA, pBufB);
    } else if (Found) {
        Kept_Refused("cannot be taken as kept bytes");
    } else {
        Save_Kept(pBufA, pBufB);
    }
}

/* The kept bytes of flash [Address, Address + Size), within one region;
 * 0xFF when none needed keeping. */
static void Read_Kept(BYTE *pBuffer, DWORD Address, DWORD Size)
{
    DWORD k;
    BYTE r;
    for (r = 0; gKept_File != FILE_NONE && r < gKept_Count; ++r) {
        if (Address < gKept[r].From || Address >= gKept[r].To) continue;
        if (!Read_File_At(gKept_File, pBuffer, Region_Offset(r) + (Address - gKept[r].From), Size))
            Kept_Failed("\r\n", "Read");
        return;
    }
    for (k = 0; k < Size; ++k) pBuffer[k] = 0xFF;
}

void Fill_Chunk(FHANDLE pImage, BYTE *pBuffer, DWORD Address, DWORD Size)
{
    DWORD Done, At, Part;
    for (Done = 0; Done < Size; Done += Part) {
        At = Address + Done;
        Part = Size - Done;
        if (At < gStart_Addr) {
            if (gStart_Addr - At < Part) Part = gStart_Addr - At;
            Read_Kept(pBuffer + Done, At, Part);
        } else if (At < Range_End()) {
            if (Range_End() - At < Part) Part = Range_End() - At;
            Range_Bytes(pImage, pBuffer + Done, At, Part);
        } else {
            Read_Kept(pBuffer + Done, At, Part);
        }
    }
    if (Size < CHUNK) pBuffer[Size] = 0xFF; /* word mode may program one more */
}

void Drop_Kept(void)
{
    Stop_Unregister(Kept_On_Stop);
    if (gKept_File == FILE_NONE) return;
    file_close(gKept_File);
    gKept_File = FILE_NONE;
    if (file_remove(Kept_Name) != 0)
        con_printf("Remove File : %s => Failed:\r\nthe bytes it holds are in the flash again\r\n", Kept_Name);
}
