/*
 * The read phase of /DUMP and /CHKSUM: fast reads of the range in chunks, a
 * running 32-bit sum, and for /DUMP the file the bytes go to.
 */
#include "phases.h"
#include "qelflash.h"
#include "qelkbc.h"
#include "stop.h"

/* The dump being written, beside its name: it replaces a file of that name
 * only once it is complete, so a failed dump neither leaves a short file nor
 * costs the user an earlier one. */
static FHANDLE gDump_File = FILE_NONE;

static void DumpFlash(BYTE *pBuffer, DWORD Addr, DWORD Size)
{
    ISP_Action_Read2(0x0B, pBuffer, (int)Size, (BYTE)Addr, (BYTE)(Addr >> 8), (BYTE)(Addr >> 16));
}

/* The same fast read without progress marks, for the read-back checks. */
void Read_Back(BYTE *pBuffer, DWORD Addr, DWORD Size)
{
    ISP_Read_Dummy(0x0B, pBuffer, (int)Size, (BYTE)Addr, (BYTE)(Addr >> 8), (BYTE)(Addr >> 16), 0);
}

/* The fast read of one chunk; Show_Progress prints its "R" mark. */
void Fast_Read(BYTE *pBuffer, DWORD Addr, DWORD Size, BYTE Show_Progress)
{
    if (Show_Progress) DumpFlash(pBuffer, Addr, Size);
    else Read_Back(pBuffer, Addr, Size);
}

/* A stopped run leaves no part of a dump. */
static void Discard_Dump(BYTE Flash_Changing)
{
    (void)Flash_Changing;
    file_discard(gDump_File);
    gDump_File = FILE_NONE;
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
void Create_Dump(void)
{
    gDump_File = file_create_replacing(FileName);
    if (gDump_File == FILE_NONE) {
        con_printf("Create File : %s => Failed !!!\r\n", FileName);
        sys_exit(1);
    }
    Stop_Register(Discard_Dump);
}

/* The complete dump takes the place of its name. */
static void Commit_Dump(void)
{
    FHANDLE pFile = gDump_File;
    gDump_File = FILE_NONE;
    Stop_Unregister(Discard_Dump);
    if (file_commit(pFile) != 0) Dump_Write_Failed();
}

void Read_Phase(BYTE *pFileBufR)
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
