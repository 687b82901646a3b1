/*
 * The flash bytes outside the range that its erase would take with it. A
 * part erases whole units only, so a range that ends inside one would take
 * the rest of that unit with it; and a part some of whose dies erase more
 * than the unit they are told (the first MX25L1605 die clears a whole 64 KB
 * sector on 0x20, and answers as the later ones do) would take the rest of
 * each sector the range touches, before its start too. Those bytes are read
 * into a file before the first erase, written back after it and read back
 * with the rest, so the outcome is right whichever die it is. A file, not
 * memory: a 64 KB unit does not fit beside the DOS program in its segment,
 * and a file outlives a run that is stopped or killed after the erase, so
 * that nothing is lost.
 */
#ifndef QEL_KEEP_H
#define QEL_KEEP_H

#include "platform.h"

/* Before the range's start and after its end. */
#define KEPT_MAX 2

/* Flash [From, To), kept; the bytes from Used on are 0xFF, as the erase
 * leaves them, and need no writing back. */
struct KEPT_REGION {
    DWORD From, To, Used;
};

extern KEPT_REGION gKept[KEPT_MAX];
extern BYTE gKept_Count;

/* Keeps what erasing the range [gStart_Addr, gStart_Addr + updatesize)
 * would take outside it, where one erase may clear Reach bytes (a power of
 * two, the unit or more). Bytes that are all 0xFF need no file. Others go
 * into a file named for the first kept address in the folder of Beside (a
 * file name; "" for the current folder), or are taken from the file of that
 * name a stopped run of the same command on this flash left; the lines
 * that name the file are printed. pImage is the image (FILE_NONE for
 * /ERASE). Ends the run, with nothing erased, when the bytes cannot be kept
 * or a file in the way cannot be taken. pBufA and pBufB hold CHUNK bytes
 * each. */
void Keep_Flash(DWORD Reach, FHANDLE pImage, const char *Beside, BYTE *pBufA, BYTE *pBufB);

/* The bytes flash [Address, Address + Size) is to hold: the range's from
 * the image (or 0xFF), the kept ones around it. */
void Fill_Chunk(FHANDLE pImage, BYTE *pBuffer, DWORD Address, DWORD Size);

/* The kept bytes are in the flash again and read back: the file goes. */
void Drop_Kept(void);

#endif
