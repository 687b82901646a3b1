/*
 * The flash bytes of a partly covered erase unit that lie past the range.
 * A part erases whole units only, so a range that ends inside one would
 * take the rest of that unit with it. Those bytes are read into a file
 * before the first erase, written back after it and read back with the
 * rest. A file, not memory: a 64 KB unit does not fit beside the DOS program
 * in its segment, and a file outlives a run that is stopped or killed after
 * the erase, so that nothing is lost.
 */
#ifndef QEL_KEEP_H
#define QEL_KEEP_H

#include "platform.h"

/* The flash bytes kept, [gKept_From, gKept_To), empty when the range ends
 * on a unit; those before gKept_Used are to be written back, the others
 * are 0xFF, as the erase leaves them. */
extern DWORD gKept_From, gKept_To, gKept_Used;

/* Keeps flash [From, To). Bytes that are all 0xFF need no file. Others go
 * into a file named for From in the folder of Beside (a file name; "" for
 * the current folder), or are taken from the file of that name a stopped
 * run left, when it still fits the flash; the line that names the file is
 * printed. Ends the run, with nothing erased, when the bytes cannot be
 * kept. pBufA and pBufB hold CHUNK bytes each. */
void Keep_Flash(DWORD From, DWORD To, const char *Beside, BYTE *pBufA, BYTE *pBufB);

/* The kept bytes of flash [Address, Address + Size), within [gKept_From,
 * gKept_To); ends the run when the file cannot be read. */
void Read_Kept(BYTE *pBuffer, DWORD Address, DWORD Size);

/* The kept bytes are in the flash again and read back: the file goes. */
void Drop_Kept(void);

#endif
