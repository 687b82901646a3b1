/*
 * qelflash: the operation driver. A run opens the image, takes hold of the
 * EC (window, watchdog, reset), identifies the flash part, runs the phases
 * its command needs, releases the EC and reports.
 */
#include "chips/chips.h"
#include "cmdline.h"
#include "flashops.h"
#include "keep.h"
#include "qelflash.h"
#include "qelkbc.h"

/* ------------------------------------------------------------ the run */

DWORD filesize;
DWORD updatesize;
WORD Flash_ID;
DWORD gFlash_Size;
DWORD gSector_Size;

/* Once the first command that can change the flash has been sent, a failure
 * must leave the EC held in reset: the flash may be half written, and the
 * EC running half a firmware is worse than an EC kept quiet until the user
 * runs the command again. Before that, a failure lets the EC run again. */
static BYTE gFlash_Changing;

/* The dump being written, beside its name: it replaces a file of that name
 * only once it is complete, so a failed dump neither leaves a short file nor
 * costs the user an earlier one. */
static FHANDLE gDump_File = FILE_NONE;

/* Set once the EC window is first used: before that, a stop leaves the EC
 * exactly as it was. */
static BYTE gEC_Taken;

static const char Equals[] = "=============================================================";

/* start + volume > limit, without the 32-bit sum wrapping round. */
static BYTE Beyond(DWORD start, DWORD volume, DWORD limit)
{
    return start > limit || volume > limit - start;
}

/* -------------------------------------------------------------- endings */

/* The pause, release and pause that let the EC run again. */
static void Resume_EC(void)
{
    delay(100);
    KBC_Work();
    delay(500);
}

void Abort_Operation(void)
{
    if (gDump_File != FILE_NONE) {
        file_discard(gDump_File);
        gDump_File = FILE_NONE;
    }
    Kept_On_Abort(gFlash_Changing);
    if (gFlash_Changing) {
        con_printf("The EC is still held in reset: do not remove power, "
                   "run the command again !!!\r\n");
    } else if (gEC_Held_At_Start) {
        con_printf("Nothing was changed, and the EC stays held in reset: it was already held "
                   "when this run began, the flash may be half written; do not remove power, "
                   "flash it again !!!\r\n");
    } else if (gEC_Taken) {
        Resume_EC();
    }
    sys_exit(1);
}

/* A refusal is made only where this run has changed nothing in the flash:
 * the EC runs again, unless an earlier run left it held. */
#if defined(__cplusplus)
[[noreturn]]
#endif
static void Refuse(void)
{
    gFlash_Changing = 0;
    Abort_Operation();
}

void Check_Interrupt(void)
{
    static BYTE Noted;
    if (!interrupt_pending() || Noted) return;
    if (gFlash_Changing) {
        con_printf("\r\nInterrupt received: it waits until the flash is consistent, "
                   "the run goes on to its end !!!\r\n");
        Noted = 1;
        return;
    }
    con_printf("\r\nInterrupted: stopped before the flash was changed !!!\r\n");
    Abort_Operation();
}

/* An EC that an earlier run left held may sit on half-written flash: only a
 * run that has rewritten all of it (and read it back) lets it run again. */
static void Closing_Report(const struct time *Start_time, BYTE Flash_Rewritten)
{
    struct time Stop_time;
    BYTE Keep_Held = gEC_Held_At_Start && !Flash_Rewritten;
    gettime(&Stop_time);
    if (!Keep_Held) Resume_EC();
    con_printf("%s\r\n", Equals);
    con_printf("Start Time : %2d:%2d:%2d:%2d\r\n", Start_time->ti_hour, Start_time->ti_min,
               Start_time->ti_sec, Start_time->ti_hund);
    con_printf("Stop  Time : %2d:%2d:%2d:%2d\r\n", Stop_time.ti_hour, Stop_time.ti_min,
               Stop_time.ti_sec, Stop_time.ti_hund);
    con_printf("Operation OK, system Halt...\r\n");
    con_printf("Please remove all powers of this system, and power it again..\r\n");
    con_printf("%s\r\n", Equals);
    if (Keep_Held)
        con_printf("The EC stays held in reset: it was already held when this run began and "
                   "the flash may be half written; flash it before you remove power !!!\r\n");
}

/* -------------------------------------------------------- identification */

struct FAMILY_ROUTE {
    BYTE MID;
    RECOGNISER Recogniser;
};

static const FAMILY_ROUTE Routes[] = {
    {0x01, Support_SPANSION_PNO}, {0x1C, Support_EON_PNO}, {0x1F, Support_AT_PNO},
    {0x20, Support_STM_PNO},      {0x37, Support_AMIC_PNO}, {0x9D, Support_PMC_PNO},
    {0xBF, Support_SST_PNO},      {0xC2, Support_MX_PNO},  {0xDA, Support_WINBOND_PNO},
};

/* JEDEC answers this tool knows: the first two bytes, and the manufacturer
 * code they stand for. EON's memory-type byte varies, so any second byte
 * after 0x1C counts. */
struct JEDEC_PAIR {
    BYTE First, Second, Any_Second, MID;
};

static const JEDEC_PAIR Jedec_Pairs[] = {
    {0x01, 0x02, 0, 0x01}, {0xEF, 0x30, 0, 0xEF}, {0x1F, 0x66, 0, 0x1F},
    {0x20, 0x20, 0, 0x20}, {0x20, 0x80, 0, 0x20}, {0xBF, 0x25, 0, 0xBF},
    {0xC2, 0x20, 0, 0xC2}, {0x7F, 0x9D, 0, 0x9D}, {0x1C, 0x00, 1, 0x1C},
};

static BYTE No_Answer(BYTE MID, BYTE DID)
{
    return (MID == 0xFF && DID == 0xFF) || (MID == 0x00 && DID == 0x00);
}

/* Manufacturer 0xEF is Winbond when it came from the JEDEC answer (its
 * parts then take the 0xDA range) and NexFlash when it came from 0x90. */
static WORD Route_Part(BYTE MID, BYTE DID, BYTE Method)
{
    WORD ID = (WORD)(MID * 256 + DID);
    BYTE n;
    if (MID == 0xEF) {
        if (Method == 0)
            return Support_WINBOND_PNO(DID, &gFlash_Size, &gSector_Size) ? (WORD)(0xDA00 + DID)
                                                                         : 0;
        return Support_NEX_PNO(DID, &gFlash_Size, &gSector_Size) ? ID : 0;
    }
    for (n = 0; n < sizeof Routes / sizeof Routes[0]; ++n) {
        if (Routes[n].MID == MID)
            return Routes[n].Recogniser(DID, &gFlash_Size, &gSector_Size) ? ID : 0;
    }
    return 0;
}

/* One round of identification: the JEDEC answer, then the 0x90 answer
 * when that is not one this tool knows; leaves the codes in *MID, *DID. */
static WORD Identify(BYTE *pMID, BYTE *pDID)
{
    BYTE IDStr[3];
    BYTE Buffer[2];
    BYTE MID = 0, DID = 0, Method = 0;
    BYTE n;
    IDStr[0] = 0xFF;
    IDStr[2] = 0xFF;
    ISP_Action_SPI_READJEDEC(IDStr);
    for (n = 0; n < sizeof Jedec_Pairs / sizeof Jedec_Pairs[0]; ++n) {
        const JEDEC_PAIR *P = &Jedec_Pairs[n];
        if (IDStr[0] == P->First && (P->Any_Second || IDStr[1] == P->Second)) {
            MID = P->MID;
            DID = IDStr[2];
            break;
        }
    }
    con_printf("1st %2x , 2nd %2x, thd %2x \r\n", IDStr[0], IDStr[1], IDStr[2]);
    while (No_Answer(MID, DID) && Method < 2) {
        ISP_Action_Read(0x90, Buffer, 2, 0, 0, 0);
        MID = Buffer[0];
        DID = Buffer[1];
        ++Method;
    }
    con_printf("method %d, MID %2x, DID %2x \r\n", Method, MID, DID);
    *pMID = MID;
    *pDID = DID;
    return Route_Part(MID, DID, Method);
}

/* The longest any write cycle of a known part may take: a 64 KB block. */
#define READY_BOUND_MS 10000u

/* A part that gives no answer may be one a killed run left behind: still
 * in SST auto-increment mode, which ignores identification until a write
 * disable ends it, or busy with the write cycle it was given last, which
 * ignores every command but the status read. */
static void Recover_Part(void)
{
    con_printf("No answer from the flash part: ending auto-increment mode, waiting "
               "until it is ready, asking again...\r\n");
    ISP_Action_SPI(0x04);
    ISP_Wait_Part_Settled();
}

static WORD Get_Flash_ID(void)
{
    BYTE MID, DID;
    WORD ID = Identify(&MID, &DID);
    if (!ID && No_Answer(MID, DID)) {
        Recover_Part();
        ID = Identify(&MID, &DID);
    }
    if (!ID) con_printf("Non-Supported Flash Part : (0x%X, DID = 0x%X) \n", MID, DID);
    return ID;
}

/* ------------------------------------------------------------ read phase */

static void DumpFlash(BYTE *pBuffer, DWORD Addr, DWORD Size)
{
    ISP_Action_Read2(0x0B, pBuffer, (int)Size, (BYTE)Addr, (BYTE)(Addr >> 8), (BYTE)(Addr >> 16));
}

/* The same fast read without progress marks, for the read-back checks. */
void Read_Back(BYTE *pBuffer, DWORD Addr, DWORD Size)
{
    ISP_Read_Dummy(0x0B, pBuffer, (int)Size, (BYTE)Addr, (BYTE)(Addr >> 8), (BYTE)(Addr >> 16), 0);
}

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Dump_Write_Failed(void)
{
    con_printf("Write File : %s => Failed !!!\r\n", FileName);
    Abort_Operation();
}

/* The dump file is made before the EC is touched, so a target that cannot
 * be written is refused while nothing has been done. */
static void Create_Dump(void)
{
    gDump_File = file_create_replacing(FileName);
    if (gDump_File == FILE_NONE) {
        con_printf("Create File : %s => Failed !!!\r\n", FileName);
        sys_exit(1);
    }
}

/* The complete dump takes the place of its name. */
static void Commit_Dump(void)
{
    FHANDLE pFile = gDump_File;
    gDump_File = FILE_NONE;
    if (file_commit(pFile) != 0) Dump_Write_Failed();
}

static void Read_Phase(BYTE *pFileBufR)
{
    FHANDLE pFile = gDump_File;
    DWORD BeginAddr, DumpSize, TempDumpSize, index, CheckSum;
    if (Beyond(gStart_Addr, gOperation_Volume, gFlash_Size)) {
        con_printf("Start Address + Operation Volume > Flash Size.. Error!!!\r\n");
        Refuse();
    }
    BeginAddr = gStart_Addr;
    DumpSize = gOperation_Volume ? gOperation_Volume : gFlash_Size - gStart_Addr;
    CheckSum = 0;
    con_printf("Start Reading Flash....\r\n");
    while (DumpSize) {
        Check_Interrupt();
        TempDumpSize = DumpSize >= CHUNK ? CHUNK : DumpSize;
        DumpFlash(pFileBufR, BeginAddr, TempDumpSize);
        if (pFile != FILE_NONE && file_write(pFile, pFileBufR, TempDumpSize) != TempDumpSize)
            Dump_Write_Failed();
        for (index = 0; index < TempDumpSize; ++index) CheckSum += pFileBufR[index];
        BeginAddr += TempDumpSize;
        DumpSize -= TempDumpSize;
    }
    con_printf("\r\nFlash CheckSum : 0x%lX", CheckSum);
    con_printf("\r\n");
    if (pFile != FILE_NONE) Commit_Dump();
}

/* ------------------------------------------------- erase and program phases */

struct DISPATCH_ROW {
    WORD First_ID, Last_ID;
    ERASE_ROUTINE Erase;
    PROGRAM_ROUTINE Program;
    const char *Refusal; /* printed instead of erasing, exit status 1 */
};

static const DISPATCH_ROW Dispatch[] = {
    {0x0112, 0x0113, SPANSION_Erase_SPI, SPANSION_Program_SPI, 0},
    {0x1C11, 0x1C11, EON_Erase_SPI, EON_Program_SPI, 0},
    {0x1C13, 0x1C14, EON_Erase_SPI, EON_Program_SPI, 0},
    {0x1F01, 0x1F01, AT_Erase_SPI, AT_Program_SPI, 0},
    {0x2011, 0x2011, STM_Erase_SPI, STM_Program_SPI, 0},
    {0x2014, 0x2014, STM_Erase_SPI, STM_Program_SPI, 0},
    {0x3713, 0x3714, AMIC_Erase_SPI, AMIC_Program_SPI, 0},
    {0x9D13, 0x9D13, PMC_Erase_SPI, PMC_Program_SPI, 0},
    {0x9D7B, 0x9D7F, PMC_Erase_SPI, PMC_Program_SPI, 0},
    {0xBF43, 0xBF44, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF48, 0xBF48, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF80, 0xBF80, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF8D, 0xBF8E, SST_Erase_SPI, SST_Program_SPI2, 0},
    {0xC210, 0xC215, MX_Erase_SPI, MX_Program_SPI, 0},
    {0xC24F, 0xC24F, 0, 0, "MX flash part erase function under constructing....\r\n"},
    {0xDA11, 0xDA15, Winbond_Erase_SPI, Winbond_Program_SPI, 0},
    {0xEF10, 0xEF12, NEX_Erase_SPI, NEX_Program_SPI, 0},
};

/* The row of the part; 0 for the parts this tool can only read (the
 * parallel Pm39, SST39 and W39 parts). */
static const DISPATCH_ROW *Dispatch_Row(WORD ID)
{
    BYTE n;
    for (n = 0; n < sizeof Dispatch / sizeof Dispatch[0]; ++n) {
        if (ID >= Dispatch[n].First_ID && ID <= Dispatch[n].Last_ID) return &Dispatch[n];
    }
    return 0;
}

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

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Verify_Failed(DWORD Address, BYTE Read, BYTE Expected)
{
    con_printf("Verify Error at 0x%lX : read 0x%02X, expected 0x%02X !!!\r\n", Address,
               (unsigned)Read, (unsigned)Expected);
    Abort_Operation();
}

/* Reads [Address, Address + Size) back and compares it with Expected. */
static void Verify_Chunk(BYTE *pFileBufR, DWORD Address, DWORD Size, const BYTE *Expected)
{
    DWORD k;
    Check_Interrupt();
    Read_Back(pFileBufR, Address, Size);
    for (k = 0; k < Size; ++k) {
        if (pFileBufR[k] != Expected[k]) Verify_Failed(Address + k, pFileBufR[k], Expected[k]);
    }
}

/* Erase_Only: /ERASE, which has no image: what it keeps goes into the
 * current folder, what /FLASH keeps beside the image. */
static void Erase_Phase(const DISPATCH_ROW *Row, BYTE *pFileBuffer, BYTE *pFileBufR,
                        BYTE Erase_Only)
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
    gFlash_Changing = 1;
    /* A part that stays write-protected is refused before its first erase
     * command: nothing has changed, so the EC may run again. */
    if (!Row->Erase((BYTE)Flash_ID, Start_Erase_SectorNo, Erase_Sector_Size)) Refuse();
    con_printf("\r\n");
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
static void Seek_Image(FHANDLE pFile)
{
    if (pFile != FILE_NONE && file_seek(pFile, gFile_Offset, FILE_SEEK_SET) != 0)
        Image_Read_Failed();
}

/* The bytes flash [Address, Address + Size) is to hold: the image's within
 * the range (0xFF for /ERASE, which has no image: pFile is FILE_NONE), the
 * kept ones after it. Image bytes are read in order, from Seek_Image on. */
static void Fill_Chunk(FHANDLE pFile, BYTE *pFileBuffer, DWORD Address, DWORD Size)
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
static void Program_Phase(const DISPATCH_ROW *Row, FHANDLE pFile, BYTE *pFileBuffer)
{
    if (pFile != FILE_NONE) {
        con_printf("Start Updating Flash....\r\n");
        Program_Stream(Row, pFile, pFileBuffer, gStart_Addr, gKept_Used);
    } else if (gKept_Used != gKept_From) {
        con_printf("Start Restoring Flash 0x%lX-0x%lX....\r\n", gKept_From, gKept_To - 1);
        Program_Stream(Row, pFile, pFileBuffer, gKept_From / PAGE * PAGE, gKept_Used);
    }
}

/* The part can take nothing or only part of what it is sent (protection it
 * kept, a write-protect pin, a worn block, an erase it ignored): read all of
 * it back, the kept bytes too. */
static void Verify_Phase(FHANDLE pFile, BYTE *pFileBuffer, BYTE *pFileBufR)
{
    DWORD Address, Temp, To = gKept_To;
    Wait_Flash_Ready(READY_BOUND_MS);
    Seek_Image(pFile);
    for (Address = gStart_Addr; Address < To; Address += Temp) {
        Temp = To - Address >= CHUNK ? CHUNK : To - Address;
        Fill_Chunk(pFile, pFileBuffer, Address, Temp);
        Verify_Chunk(pFileBufR, Address, Temp, pFileBuffer);
    }
    Drop_Kept();
}

/* ------------------------------------------------------------------ run */

/* What a stopped run may have left half written is put back whole only by
 * the whole image programmed from address 0, or by an erase of the whole
 * part: a run over part of the flash leaves the rest as it found it. A
 * value of 0 is the default, so -F0 and -O0 are the same run as none. */
static BYTE Rewrote_Whole_Flash(int Cmd)
{
    if (Cmd == CMD_FLASH) return gStart_Addr == 0 && gOperation_Volume == 0 && gFile_Offset == 0;
    if (Cmd == CMD_ERASE) return gStart_Addr == 0 && updatesize == gFlash_Size;
    return 0;
}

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
static FHANDLE Open_Image(void)
{
    FHANDLE pFile = file_open(FileName, "rb");
    if (pFile == FILE_NONE || file_seek(pFile, 0, FILE_SEEK_END) != 0) Image_Open_Failed();
    filesize = file_tell(pFile);
    file_seek(pFile, 0, FILE_SEEK_SET);
    con_printf("file size <0x%lX Bytes>\n", filesize);
    if (filesize == 0) Image_Open_Failed();
    return pFile;
}

/* Under Linux the kernel's EC and keyboard-controller drivers talk to the EC
 * through the ports of the pre-reset command and keep at it while the EC is
 * held in reset: the run goes on, and the user is told what to expect. A driver
 * on the window's own ports drives the registers this run needs: refused
 * before any port is touched. */
static void Check_Port_Drivers(const RUN_SETTINGS *S)
{
    WORD Window = S->KBCIndexIO_Addr;
    WORD Command_Port = (S->ResetCmd & 0x0100) ? 0x66 : 0x64;
    WORD Ports[2];
    const char *Driver = port_driver((WORD)(Window + 1), (WORD)(Window + 3));
    int i;
    if (Driver) {
        con_printf("EC window ports 0x%X-0x%X are claimed by the kernel driver \"%s\": "
                   "nothing was touched !!!\r\n",
                   (unsigned)(Window + 1), (unsigned)(Window + 3), Driver);
        sys_exit(1);
    }
    Ports[0] = Command_Port;
    Ports[1] = (WORD)(Command_Port - 4); /* its data port */
    for (i = 0; i < 2; ++i) {
        Driver = port_driver(Ports[i], Ports[i]);
        if (!Driver) continue;
        con_printf("Warning: port 0x%X is used by the kernel driver \"%s\", which keeps talking to the EC "
                   "while it is held in reset: the kernel will log EC timeouts until the machine is powered "
                   "off\r\n",
                   (unsigned)Ports[i], Driver);
        return;
    }
}

static void Take_EC(const RUN_SETTINGS *S, struct time *Start_time)
{
    Check_Port_Drivers(S);
    Check_Interrupt();
    gEC_Taken = 1;
    ISP_Init(S->KBCIndexIO_Addr);
    Disable_WDT();
    /* Nothing there: nothing was changed and nothing is held. */
    if (!KBC_Reset(S->ResetCmd)) {
        con_printf("no EC answers at the window 0x%X\r\n", (unsigned)S->KBCIndexIO_Addr);
        sys_exit(1);
    }
    con_printf("EC enter Reset Mode !!!\r\n");
    con_printf("Checking Flash Manufacture ID and Device ID... \r\n");
    gettime(Start_time);
    Flash_ID = Get_Flash_ID();
    if (Flash_ID == 0) Refuse();
    Check_Interrupt();
}

static int Run(const RUN_SETTINGS *S)
{
    BYTE pFileBuffer[CHUNK];
    BYTE pFileBufR[CHUNK];
    struct time Start_time;
    FHANDLE pFile = FILE_NONE;
    const DISPATCH_ROW *Row = 0;
    if (S->F_CmdID == CMD_FLASH) pFile = Open_Image();
    if (S->F_CmdID == CMD_DUMP) Create_Dump();
    Take_EC(S, &Start_time);
    if (S->F_CmdID == CMD_FLASH || S->F_CmdID == CMD_ERASE) {
        Row = Dispatch_Row(Flash_ID);
        if (!Row) {
            con_printf("Flash part 0x%X can only be read: this tool cannot erase or program it "
                       "!!!\r\n",
                       (unsigned)Flash_ID);
            Refuse();
        }
        Erase_Phase(Row, pFileBuffer, pFileBufR, S->F_CmdID == CMD_ERASE);
        Program_Phase(Row, pFile, pFileBuffer);
        Verify_Phase(pFile, pFileBuffer, pFileBufR);
    } else if (S->F_CmdID == CMD_DUMP || S->F_CmdID == CMD_CHKSUM) {
        Read_Phase(pFileBufR);
    }
    Closing_Report(&Start_time, Rewrote_Whole_Flash(S->F_CmdID));
    return 0;
}

int main(int argc, char **argv)
{
    RUN_SETTINGS S;
    CMDLINE_REFUSAL Why;
    interrupts_hold();
    Default_Settings(&S);
    filesize = 0;
    updatesize = 0;
    display_version();
    if (!Parse_Command_Line(argc, argv, &S, &Why)) {
        if (Why.Argument) con_eprintf("qelflash: %s: %s\n", Why.Argument, Why.Reason);
        else con_eprintf("qelflash: %s\n", Why.Reason);
        display_usage();
    }
    sys_exit(Run(&S));
}
