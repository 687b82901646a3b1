/*
 * qelflash command line: the banner, the usage, and the parser that turns
 * the arguments into the run's settings. The parser only decides; what to do
 * with a refused command line is the caller's.
 */
#ifndef QEL_CMDLINE_H
#define QEL_CMDLINE_H

#include "platform.h"

#define CMD_FLASH 1
#define CMD_DUMP 2
#define CMD_ERASE 3
#define CMD_CHKSUM 4
#define CMD_GETID 5
#define CMD_VERIFY 6

/* The settings that live in main's frame; the others are the g globals. */
struct RUN_SETTINGS {
    int F_CmdID;         /* CMD_FLASH .. CMD_VERIFY */
    WORD KBCIndexIO_Addr;
    WORD ResetCmd;
};

/* Why a command line was refused: the argument (as typed; 0 when there is
 * none to name) and what is wrong with it. */
struct CMDLINE_REFUSAL {
    const char *Argument;
    const char *Reason;
};

void display_version(void);

/* Prints the usage text. */
void show_usage(void);

/* Prints the usage text and ends the run with exit status 1. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void display_usage(void);

/* The settings before any argument: base 0xFF2C, command 0xD8 to port
 * 0x66, addresses 0, image "KBC.BIN". */
void Default_Settings(RUN_SETTINGS *S);

/* Applies argv[1..argc-1] to *S and the g settings. Returns 1 when the
 * command line is accepted; 0 with *Why filled when it is refused. A help
 * word (--help, -h, /?) after the command is refused, never taken as the
 * file name. Touches no hardware and never ends the process. */
BYTE Parse_Command_Line(int argc, char **argv, RUN_SETTINGS *S, CMDLINE_REFUSAL *Why);

#endif
