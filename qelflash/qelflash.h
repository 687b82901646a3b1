/*
 * qelflash: programs, dumps, erases, checksums and identifies the SPI flash
 * behind the embedded controller. The declarations the modules share.
 */
#ifndef QELFLASH_H
#define QELFLASH_H

#include "platform.h"

/* ---- settings from the command line ---- */
extern DWORD gStart_Addr;       /* -F: first flash address of the operation */
extern DWORD gOperation_Volume; /* -V: bytes to operate on; 0 = not given */
extern DWORD gFile_Offset;      /* -O: offset into the image file; 0 = not given */
extern DWORD gCommand;          /* -Y: full value; its low 16 bits are the pre-reset command */
extern char FileName[80];       /* image (/FLASH) or dump (/DUMP) file, as typed */
extern char AppVersion[80];

/* ---- the run ---- */
extern DWORD filesize;   /* image size (/FLASH only) */
extern DWORD updatesize; /* bytes to erase and program (/FLASH, /ERASE) */
extern WORD Flash_ID;    /* manufacturer * 256 + device of the part found, 0 for none */
extern DWORD gFlash_Size;  /* size of the part, set by its recogniser */
extern DWORD gSector_Size; /* erase unit of the part, set by its recogniser */

/* The most bytes moved at once between the flash and a file. */
#define CHUNK 4096u

/* Reads flash [Addr, Addr + Size), Size at most CHUNK, without progress
 * marks. */
void Read_Back(BYTE *pBuffer, DWORD Addr, DWORD Size);

/* Ends a failed run with exit status 1 after its one-line message has been
 * printed: removes a partial dump, then releases the EC (100 ms, KBC_Work,
 * 500 ms) or, when the flash may have been changed by this run or an earlier
 * one (the EC was found held in reset), keeps it held and tells the user so.
 * Never returns. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void Abort_Operation(void);

/* A point where the run asks whether an interrupt (Ctrl-C, a signal) has
 * arrived. Before the flash changes, the run stops there as a failure does;
 * once it is changing, the interrupt is noted once and waits for the end of
 * the run, since a part stopped midway leaves the board without firmware. */
void Check_Interrupt(void);

#endif
