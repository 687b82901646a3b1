/*
 * qelflash: programs, dumps, erases, checksums, verifies and identifies the
 * SPI flash behind the embedded controller. The declarations the modules share.
 */
#ifndef QELFLASH_H
#define QELFLASH_H

#include "platform.h"

/* ---- settings from the command line ---- */
extern DWORD gStart_Addr;       /* -F: first flash address of the operation */
extern DWORD gOperation_Volume; /* -V: bytes to operate on; 0 = not given */
extern DWORD gFile_Offset;      /* -O: offset into the image file; 0 = not given */
extern DWORD gCommand;          /* -Y: full value; its low 16 bits are the pre-reset command */
extern char FileName[80];       /* image (/FLASH, /VERIFY) or dump (/DUMP) file, as typed */
extern char AppVersion[80];

/* ---- the run ---- */
extern DWORD filesize;   /* image size (/FLASH, /VERIFY) */
extern DWORD updatesize; /* bytes of the range (/FLASH, /ERASE, /VERIFY) */
extern WORD Flash_ID;    /* manufacturer * 256 + device of the part found, 0 for none */
extern DWORD gFlash_Size;  /* size of the part, set by its recogniser */
extern DWORD gSector_Size; /* erase unit of the part, set by its recogniser */
/* The most one erase of a unit may clear, set by the recogniser with the
 * unit: gSector_Size, or more on a part some of whose dies erase more than
 * the unit they are told. */
extern DWORD gErase_Reach;

/* The most bytes moved at once between the flash and a file. */
#define CHUNK 4096u

#endif
