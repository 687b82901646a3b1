/*
 * qelflash: the operation driver. A run opens the image, takes hold of the
 * EC (window, watchdog, reset), identifies the flash part, runs the phases
 * its command needs, releases the EC and reports.
 */
#include "cmdline.h"
#include "phases.h"
#include "qelflash.h"
#include "qelkbc.h"
#include "stop.h"

DWORD filesize;
DWORD updatesize;
WORD Flash_ID;
DWORD gFlash_Size;
DWORD gSector_Size;
DWORD gErase_Reach;

static const char Equals[] = "=============================================================";

/* What the run did not rewrite: the flash outside its range (all of it for
 * a run that only reads), or, for a range over all of it, that it was not
 * one whole image. */
static void Say_Not_Rewritten(int Cmd)
{
    DWORD Start = 0, End = 0;
    if (Cmd == CMD_FLASH || Cmd == CMD_ERASE) {
        Start = gStart_Addr;
        End = gStart_Addr + updatesize;
    }
    if (Start == 0 && End == gFlash_Size) {
        con_printf("this run did not write one whole image from address 0;\r\n");
        return;
    }
    con_printf("this run did not rewrite flash ");
    if (Start) con_printf("0x0-0x%lX%s", Start - 1, End < gFlash_Size ? " and " : "");
    if (End < gFlash_Size) con_printf("0x%lX-0x%lX", End, gFlash_Size - 1);
    con_printf(";\r\n");
}

/* What a stopped run may have left half written is put back whole only by
 * an image of the part's size programmed from address 0 (all of it, from
 * its first byte), or by an erase of the whole part: a run over part of the
 * flash leaves the rest as it found it. A value of 0 is the default, so -F0
 * and -O0 are the same run as none. */
static BYTE Rewrote_Whole_Flash(int Cmd)
{
    if (Cmd == CMD_FLASH)
        return gStart_Addr == 0 && gFile_Offset == 0 && filesize == gFlash_Size && updatesize == gFlash_Size;
    if (Cmd == CMD_ERASE) return gStart_Addr == 0 && updatesize == gFlash_Size;
    return 0;
}

/* An EC that an earlier run left held may sit on half-written flash: only a
 * run that has rewritten all of it (and read it back) lets it run again.
 * Until then a machine powered off has no EC firmware to boot, so the
 * closing of such a run asks for the flash first, where the normal closing
 * asks for the power to be removed, and never both; it says what this run
 * left as it found it. A /VERIFY that found differences has its closing
 * too, but never says the operation was OK: Matches is 0 for it. */
static void Closing_Report(const struct time *Start_time, int Cmd, BYTE Matches)
{
    const char *Outcome = Matches ? "Operation OK" : "Verify failed";
    struct time Stop_time;
    BYTE Keep_Held = gEC_Held_At_Start && !Rewrote_Whole_Flash(Cmd);
    gettime(&Stop_time);
    if (!Keep_Held) Resume_EC();
    con_printf("%s\r\n", Equals);
    con_printf("Start Time : %2d:%2d:%2d:%2d\r\n", Start_time->ti_hour, Start_time->ti_min,
               Start_time->ti_sec, Start_time->ti_hund);
    con_printf("Stop  Time : %2d:%2d:%2d:%2d\r\n", Stop_time.ti_hour, Stop_time.ti_min,
               Stop_time.ti_sec, Stop_time.ti_hund);
    if (Keep_Held) {
        con_printf("%s; the EC stays held in reset: do not remove power !!!\r\n", Outcome);
        con_printf("It was held when this run began, so the flash may be half written:\r\n");
        Say_Not_Rewritten(Cmd);
        con_printf("flash the whole image (/FLASH without -F, -V or -O), then remove all power.\r\n");
    } else {
        con_printf("%s, system Halt...\r\n", Outcome);
        con_printf("Please remove all powers of this system, and power it again..\r\n");
    }
    con_printf("%s\r\n", Equals);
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
        con_printf("EC window ports 0x%X-0x%X are claimed by the kernel driver\r\n"
                   "\"%s\": nothing was touched !!!\r\n",
                   (unsigned)(Window + 1), (unsigned)(Window + 3), Driver);
        sys_exit(1);
    }
    Ports[0] = Command_Port;
    Ports[1] = (WORD)(Command_Port - 4); /* its data port */
    for (i = 0; i < 2; ++i) {
        Driver = port_driver(Ports[i], Ports[i]);
        if (!Driver) continue;
        con_printf("Warning: port 0x%X is used by the kernel driver \"%s\",\r\n"
                   "which keeps talking to the EC while it is held in reset:\r\n"
                   "the kernel will log EC timeouts until the machine is powered off\r\n",
                   (unsigned)Ports[i], Driver);
        return;
    }
}

/* Boards put this EC's window at FF2C (the default) or at 0x380 (-XQ): a
 * user whose run found nothing there is told the other, or that the machine
 * may have no EC of this kind at all. */
static void No_EC_Hint(WORD Window)
{
    const char *Try = "window 0xFF2C (no -B) or 0x380 (-XQ)";
    if (Window == 0xFF2C) Try = "window 0x380 (-XQ) or -B<hex>";
    if (Window == 0x380) Try = "window 0xFF2C (no -B) or -B<hex>";
    con_printf("Try %s,\r\nor this machine has no EC of this kind\r\n", Try);
}

static void Take_EC(const RUN_SETTINGS *S, struct time *Start_time)
{
    Check_Port_Drivers(S);
    Check_Interrupt();
    ISP_Init(S->KBCIndexIO_Addr);
    Disable_WDT();
    /* Nothing there: nothing was changed and nothing is held. */
    if (!KBC_Reset(S->ResetCmd)) {
        con_printf("no EC answers at the window 0x%X\r\n", (unsigned)S->KBCIndexIO_Addr);
        No_EC_Hint(S->KBCIndexIO_Addr);
        sys_exit(1);
    }
    con_printf("EC enter Reset Mode !!!\r\n");
    con_printf("Checking Flash Manufacture ID and Device ID... \r\n");
    gettime(Start_time);
    Flash_ID = Get_Flash_ID();
    if (Flash_ID == 0) Refuse();
    Check_Interrupt();
}

/* Exit status 0 when the run did what was asked; 1 when /VERIFY found the
 * flash other than the image, after the closing report. */
static int Run(const RUN_SETTINGS *S)
{
    BYTE pFileBuffer[CHUNK];
    BYTE pFileBufR[CHUNK];
    struct time Start_time;
    FHANDLE pFile = FILE_NONE;
    const DISPATCH_ROW *Row = 0;
    BYTE Matches = 1;
    if (S->F_CmdID == CMD_FLASH || S->F_CmdID == CMD_VERIFY) pFile = Open_Image();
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
        Erase_Phase(Row, pFile, pFileBuffer, pFileBufR);
        Program_Phase(Row, pFile, pFileBuffer);
        Verify_Phase(pFile, pFileBuffer, pFileBufR);
    } else if (S->F_CmdID == CMD_DUMP || S->F_CmdID == CMD_CHKSUM) {
        Read_Phase(pFileBufR);
    } else if (S->F_CmdID == CMD_VERIFY) {
        Matches = Verify_Image(pFile, pFileBuffer, pFileBufR);
    }
    Closing_Report(&Start_time, S->F_CmdID, Matches);
    return Matches ? 0 : 1;
}

int main(int argc, char **argv)
{
    RUN_SETTINGS S;
    CMDLINE_REFUSAL Why;
    interrupts_hold();
    Default_Settings(&S);
    filesize = 0;
    updatesize = 0;
    /* Asked for, the usage is the answer and no refusal: nothing is touched. */
    if (asked_for(argc, argv) == ASKS_VERSION) {
        con_printf("qelflash V%s\n", AppVersion);
        sys_exit(0);
    }
    display_version();
    if (asked_for(argc, argv) == ASKS_HELP) {
        show_usage();
        sys_exit(0);
    }
    if (!Parse_Command_Line(argc, argv, &S, &Why)) {
        if (Why.Argument) con_eprintf("qelflash: %s: %s\n", Why.Argument, Why.Reason);
        else con_eprintf("qelflash: %s\n", Why.Reason);
        display_usage();
    }
    sys_exit(Run(&S));
}
