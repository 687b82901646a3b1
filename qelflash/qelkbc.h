/*
 * The EC programming interface: the index-I/O register window, the ISP SPI
 * engine driven one byte at a time, and the EC's watchdog, reset and resume.
 */
#ifndef QEL_QELKBC_H
#define QEL_QELKBC_H

#include "platform.h"

extern WORD gKBCIndexIO_Addr; /* base port of the EC index window */

/* ---- window ---- */
void ISP_Init(WORD IndexIOBase);
BYTE ISP_Read(BYTE Register_A);
void ISP_Write(BYTE Register_A, BYTE Register_D);
void delayPCI(DWORD i);

/* ---- engine ---- */
/* Waits until the engine has finished its exchange (busy bit clear); a
 * bounded wait: an engine still busy after 100 ms on one byte, or busy for
 * 1 s in all over the exchanges of one 4096-byte chunk, ends the run. */
void ISP_Wait_Idle(void);
/* One byte exchange inside an open transaction: the byte goes out, the
 * engine is waited for; the byte shifted in is not read. */
void ISP_Send(BYTE b);

void ISP_Start_SPI(void);
void ISP_Stop_SPI(void);
void ISP_Action_SPI(BYTE Cmd);
void ISP_Action_SPI_WB(BYTE Cmd, BYTE Datas);
BYTE ISP_Action_SPI_RB(BYTE Cmd);
void ISP_Action_SPI2(BYTE Cmd, BYTE A0, BYTE A1, BYTE A2);
void ISP_Action_Read(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2);
void ISP_Action_Read2(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2);
void ISP_Action_SPI_READJEDEC(BYTE *buffer);
/* The longest a write cycle this tool starts may take, with a margin: a
 * 64 KB erase takes up to 3 s. The tool never sends a chip erase. */
#define WRITE_CYCLE_BOUND_MS 10000u

/* Polls the part's status (1 ms pauses, at most 10 s) until it shows no
 * write cycle running; never ends the run, and gives up at once on a bus
 * that reads 0xFF or when an interrupt has arrived. */
void ISP_Wait_Part_Settled(void);
/* ISP_Action_Read2 with or without its "R" progress marks. */
void ISP_Read_Dummy(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2,
                    BYTE Show_Progress);

/* ---- reset, watchdog, resume ---- */
/* 1 when KBC_Reset found the EC already held in reset: an earlier run left
 * it so because the flash may be half changed, and only a run that puts a
 * whole image back may let it run again. */
extern BYTE gEC_Held_At_Start;
void Disable_WDT(void);
/* Returns 0, having written nothing, when no EC answers at the window. */
BYTE KBC_Reset(WORD PreCmd);
BYTE KBC_Work(void);
/* The pause, release and pause that let the EC run again. */
void Resume_EC(void);

#endif
