/*
 * qelflash command line. Every argument is examined in an upper-cased copy,
 * so commands, switch letters and hexadecimal digits are case-insensitive;
 * the file name is kept as typed.
 */
#include "cmdline.h"

#include "qelflash.h"
#include "routines.h"

DWORD gStart_Addr;
DWORD gOperation_Volume;
DWORD gFile_Offset;
DWORD gCommand;
char FileName[80] = "KBC.BIN";
char AppVersion[80] = "0.24";

#define ARG_MAX 79

static const char Stars[] =
    "*************************************************************************";

void display_version(void)
{
    con_printf("%s\r\n", Stars);
    con_printf("*  QEL Flash Utility V%s (Only Support SPI), %s, %s QMR*\r\n", AppVersion,
               __DATE__, __TIME__);
    con_printf("%s\r\n", Stars);
}

void show_usage(void)
{
    con_printf("   QelFlash <Command> <Switches> <FileName>\r\n");
    con_printf("<Commands>\r\n");
    con_printf("   /FLASH : used to program flash\r\n");
    con_printf("   /DUMP  : used to dump content of flash\r\n");
    con_printf("   /ERASE : used to erase flash \r\n");
    con_printf("   /GETID : used to get flash ID \r\n");
    con_printf("   /CHKSUM : used to get flash checksum \r\n");
    con_printf("   /VERIFY : used to compare flash with a file \r\n");
    con_printf("<Switches>\r\n");
    con_printf("  -B :  KBC Index I/O Base Address (Hex Format)  Default [-BFF2C] \r\n");
    con_printf("       -B380 : Set KBC Index I/O Base Address to 0x380\r\n");
    con_printf("  -F :  From Address (Hex Format)                Default [-F0] \r\n");
    con_printf("       -F1000 : Operate from flash address 0x1000\r\n");
    con_printf("  -V :  Operation Size (Hex Format)\r\n");
    con_printf("       -V1000 : 4KB \r\n");
    con_printf("  -O :  File Offset (Hex Format)                 Default [-O0] \r\n\r\n");
    con_printf(" QelFlash /FLASH KBC.BIN\r\n");
}

void display_usage(void)
{
    show_usage();
    sys_exit(1);
}

/* ---------------------------------------------------------- small helpers */

static DWORD Text_Length(const char *s)
{
    DWORD n = 0;
    while (s[n]) ++n;
    return n;
}

static void Copy_Text(char *to, const char *from)
{
    while ((*to++ = *from++) != 0) {
    }
}

static BYTE Same_Text(const char *a, const char *b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static BYTE Starts_With(const char *s, const char *prefix)
{
    while (*prefix)
        if (*s++ != *prefix++) return 0;
    return 1;
}

/* Upper-cased working copy: commands, switch letters and hexadecimal digits
 * are case-insensitive. The argument itself keeps its case, because a file
 * name is used as typed. */
static void Upper_Copy(char *ArgStr, const char *arg)
{
    do {
        char c = *arg;
        *ArgStr++ = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    } while (*arg++);
}

/* ---------------------------------------------------------- command line */

void Default_Settings(RUN_SETTINGS *S)
{
    S->F_CmdID = 0;
    S->KBCIndexIO_Addr = 0xFF2C;
    S->ResetCmd = 0x1D8;
    gStart_Addr = 0;
    gOperation_Volume = 0;
    gFile_Offset = 0;
    gCommand = 0;
    Copy_Text(FileName, "KBC.BIN");
}

static int Command_Number(const char *ArgStr)
{
    if (Same_Text(ArgStr, "/FLASH")) return CMD_FLASH;
    if (Same_Text(ArgStr, "/DUMP")) return CMD_DUMP;
    if (Same_Text(ArgStr, "/ERASE")) return CMD_ERASE;
    if (Same_Text(ArgStr, "/GETID")) return CMD_GETID;
    if (Same_Text(ArgStr, "/CHKSUM")) return CMD_CHKSUM;
    if (Same_Text(ArgStr, "/VERIFY")) return CMD_VERIFY;
    return 0;
}

/* Ports the EC window must never cover: the window's index writes would
 * land on them. Ports 0x00-0xFF are the system board's own on every PC
 * (DMA, interrupt and keyboard controllers, timer, CMOS, port 0x92); the
 * IDE controllers and the interrupt edge/level registers sit at fixed ports
 * above them. */
struct SYSTEM_PORTS {
    WORD First, Last;
    const char *Reason; /* each line fits a screen after "qelflash: -BXXXX: " */
};

static const SYSTEM_PORTS System_Ports[] = {
    {0x0000, 0x00FF, "the window would cover the system board's ports 0x00-0xFF\n"
                     "(DMA, interrupt and keyboard controllers, timer, CMOS, port 0x92)"},
    {0x0170, 0x0177, "the window would cover\nthe secondary IDE controller (0x170-0x177)"},
    {0x01F0, 0x01F7, "the window would cover\nthe primary IDE controller (0x1F0-0x1F7)"},
    {0x0376, 0x0376, "the window would cover\nthe secondary IDE controller's control port (0x376)"},
    {0x03F6, 0x03F7, "the window would cover\nthe primary IDE controller's control ports (0x3F6-0x3F7)"},
    {0x04D0, 0x04D1, "the window would cover\nthe interrupt edge/level control ports (0x4D0-0x4D1)"},
    {0x0CF8, 0x0CFF, "the window would cover\nthe PCI configuration and reset-control ports (0xCF8-0xCFF)"},
};

#define BAD_NUMBER "bad number (hexadecimal digits only)"
#define TOO_LARGE "too large (at most FFFFFFFF)"
#define PORT_TOO_LARGE "too large for a port (at most FFFF)"
#define COMMAND_TOO_LARGE "too large\n(at most 1FF: the command byte, and bit 8 for port 0x66)"

/* The value of a number switch. A text that is not all hexadecimal digits
 * is refused through *Reason, and so is one whose value is above Most:
 * HexStr2DWORD keeps only the last eight digits, so the digits are counted
 * first, leading zeros aside. An empty text is 0. */
static DWORD Switch_Value(const char *Text, DWORD Most, const char *Too_Large, const char **Reason)
{
    const char *Digits = Text;
    while (*Digits == '0') ++Digits;
    if (!Is_Hex_Text(Text)) *Reason = BAD_NUMBER;
    else if (Text_Length(Digits) > 8 || HexStr2DWORD(Digits) > Most) *Reason = Too_Large;
    return HexStr2DWORD(Text);
}

/* The window takes the four ports Base .. Base + 3; 0 when that is safe,
 * else why not. */
static const char *Window_Fault(const char *Text)
{
    const char *Reason = 0;
    DWORD Base = Switch_Value(Text, 0xFFFF, PORT_TOO_LARGE, &Reason), n;
    if (Reason) return Reason;
    if (!*Text) return "no base port given";
    if (Base > 0xFFFC) return "the window would run past port 0xFFFF onto the DMA controller";
    for (n = 0; n < sizeof System_Ports / sizeof System_Ports[0]; ++n) {
        if (Base <= System_Ports[n].Last && Base + 3 >= System_Ports[n].First)
            return System_Ports[n].Reason;
    }
    return 0;
}

/* The pre-reset command: bit 8 sends its byte to the EC's command port
 * 0x66, where any byte is the EC firmware's to take. Bit 8 clear sends it
 * to the keyboard controller at port 0x64, which takes F0-FF as commands to
 * pulse its output lines: FE pulses the reset line and restarts the
 * machine. */
static DWORD Reset_Command(const char *Text, const char **Reason)
{
    const char *Fault = 0;
    DWORD Command = Switch_Value(Text, 0x1FF, COMMAND_TOO_LARGE, &Fault);
    if (!Fault && Command >= 0xF0 && Command <= 0xFF)
        Fault = "commands F0-FF to port 0x64\n"
                "pulse the keyboard controller's output lines (FE resets the machine)";
    if (Fault) *Reason = Fault;
    return Command;
}

/* Tests one upper-cased argument against every switch in turn; a later
 * switch overrides what an earlier one set. A switch whose value is refused
 * sets *Reason. */
static BYTE Apply_Switches(const char *ArgStr, RUN_SETTINGS *S, const char **Reason)
{
    BYTE FindOK = 0;
    if (Starts_With(ArgStr, "-B")) {
        *Reason = Window_Fault(ArgStr + 2);
        S->KBCIndexIO_Addr = HexStr2int(ArgStr + 2);
        FindOK = 1;
    }
    if (Starts_With(ArgStr, "-F"))
        gStart_Addr = Switch_Value(ArgStr + 2, 0xFFFFFFFFUL, TOO_LARGE, Reason), FindOK = 1;
    if (Starts_With(ArgStr, "-V"))
        gOperation_Volume = Switch_Value(ArgStr + 2, 0xFFFFFFFFUL, TOO_LARGE, Reason), FindOK = 1;
    if (Starts_With(ArgStr, "-O"))
        gFile_Offset = Switch_Value(ArgStr + 2, 0xFFFFFFFFUL, TOO_LARGE, Reason), FindOK = 1;
    if (Starts_With(ArgStr, "-Y")) {
        gCommand = Reset_Command(ArgStr + 2, Reason);
        S->ResetCmd = (WORD)gCommand;
        FindOK = 1;
    }
    if (Starts_With(ArgStr, "-XQ")) S->ResetCmd = 0x1D8, S->KBCIndexIO_Addr = 0x380, FindOK = 1;
    if (Starts_With(ArgStr, "-XX")) S->ResetCmd = 0, FindOK = 1;
    return FindOK;
}

/* The commands whose last argument names a file: the image /FLASH programs
 * and /VERIFY compares with, the file /DUMP writes. */
static BYTE Takes_File(int F_CmdID)
{
    return F_CmdID == CMD_FLASH || F_CmdID == CMD_DUMP || F_CmdID == CMD_VERIFY;
}

static BYTE Refused(CMDLINE_REFUSAL *Why, const char *Argument, const char *Reason)
{
    Why->Argument = Argument;
    Why->Reason = Reason;
    return 0;
}

BYTE Parse_Command_Line(int argc, char **argv, RUN_SETTINGS *S, CMDLINE_REFUSAL *Why)
{
    char ArgStr[ARG_MAX + 1];
    int ArgIndex;
    BYTE FindOK;
    const char *Reason;
    if (argc < 2) return Refused(Why, 0, "no command given");
    if (Text_Length(argv[1]) > ARG_MAX) return Refused(Why, argv[1], "too long");
    Upper_Copy(ArgStr, argv[1]);
    S->F_CmdID = Command_Number(ArgStr);
    if (!S->F_CmdID) return Refused(Why, argv[1], "unknown command");
    for (ArgIndex = 2; ArgIndex < argc; ++ArgIndex) {
        const char *arg = argv[ArgIndex];
        if (Text_Length(arg) > ARG_MAX) return Refused(Why, arg, "too long");
        /* Not a file name to dump into or flash from, nor a switch: whoever
         * typed it wanted the usage, which is asked for alone. */
        if (is_help_word(arg)) return Refused(Why, arg, "help is asked for alone (qelflash --help)");
        Upper_Copy(ArgStr, arg);
        Reason = 0;
        FindOK = Apply_Switches(ArgStr, S, &Reason);
        if (Reason) return Refused(Why, arg, Reason);
        if (ArgIndex == argc - 1 && Takes_File(S->F_CmdID) && !Same_Text(ArgStr, "-")) {
            Copy_Text(FileName, arg);
            FindOK = 1;
        }
        if (!FindOK) {
            if (Command_Number(ArgStr)) return Refused(Why, arg, "two commands");
            return Refused(Why, arg, "unknown switch or argument");
        }
    }
    return 1;
}
