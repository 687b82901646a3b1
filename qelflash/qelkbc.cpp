#include "qelkbc.h"

#include "qelflash.h"
#include "stop.h"

WORD gKBCIndexIO_Addr;
BYTE gEC_Held_At_Start;

/* EC registers the tool touches. */
#define ISP_REGISTER_BASE 0xFE00u
#define ISP_BLOCK 0xA8u
#define ISP_DATA_IN 3
#define ISP_DATA_OUT 4
#define ISP_CONTROL 5
#define ISP_BUSY 0x02u
#define ISP_SELECT 0x18u /* both select bits: the chip select follows them */
#define WDT_CONTROL 0xFE80u
#define WDT_SECOND 0xFE81u
#define EC_RESET 0xFF14u
#define EC_RESET_BIT 0x01u

#define ENGINE_BOUND_MS 100u  /* a byte exchange takes microseconds */
/* ... so 4096 of them take milliseconds: an engine busy for longer over a
 * chunk is sick even when each byte stays under the bound above, and would
 * keep a run of a whole part going for hours. */
#define ENGINE_CHUNK_BYTES 4096u
#define ENGINE_CHUNK_BOUND_MS 1000u
#define COMMAND_BOUND_MS 1000u /* EC firmware takes a command within a millisecond or so */
#define COMMAND_PORT_IBF 0x02u
#define COMMAND_DOTS 64u /* the most "." a wait prints: one line */

/* ---------------------------------------------------------------- window */

void ISP_Init(WORD IndexIOBase)
{
    gKBCIndexIO_Addr = IndexIOBase;
}

/* Both index bytes are written afresh for every access, high byte first: the
 * EC's index registers are shared with its firmware, so what was written last
 * time proves nothing. */
static BYTE EC_Read(WORD Address)
{
    outportb((WORD)(gKBCIndexIO_Addr + 1), (BYTE)(Address >> 8));
    outportb((WORD)(gKBCIndexIO_Addr + 2), (BYTE)Address);
    return inportb((WORD)(gKBCIndexIO_Addr + 3));
}

static void EC_Write(WORD Address, BYTE Value)
{
    outportb((WORD)(gKBCIndexIO_Addr + 1), (BYTE)(Address >> 8));
    outportb((WORD)(gKBCIndexIO_Addr + 2), (BYTE)Address);
    outportb((WORD)(gKBCIndexIO_Addr + 3), Value);
}

/* ISP register n sits at 0xFEA8 OR n. */
BYTE ISP_Read(BYTE Register_A)
{
    return EC_Read((WORD)(ISP_REGISTER_BASE | (ISP_BLOCK | Register_A)));
}

void ISP_Write(BYTE Register_A, BYTE Register_D)
{
    EC_Write((WORD)(ISP_REGISTER_BASE | (ISP_BLOCK | Register_A)), Register_D);
}

/* A pause measured in bus cycles: i reads of the index-high port. */
void delayPCI(DWORD i)
{
    while (i) {
        --i;
        inportb((WORD)(gKBCIndexIO_Addr + 1));
    }
}

/* ---------------------------------------------------------------- engine */

/* Busy time of the engine over the exchanges of the current chunk. */
static DWORD gChunk_Bytes;
static DWORD gChunk_Busy_ms;

#if defined(__cplusplus)
[[noreturn]]
#endif
static void Engine_Too_Slow(DWORD Busy_ms, const char *Over)
{
    con_printf("\r\nSPI engine of the EC at port 0x%X still busy after %lu ms%s !!!\r\n",
               (unsigned)gKBCIndexIO_Addr, Busy_ms, Over);
    Abort_Operation();
}

void ISP_Wait_Idle(void)
{
    DWORD Start, Busy_ms;
    if (++gChunk_Bytes > ENGINE_CHUNK_BYTES) gChunk_Bytes = 1, gChunk_Busy_ms = 0;
    if (!(ISP_Read(ISP_CONTROL) & ISP_BUSY)) return;
    Start = clock_ms();
    while (ISP_Read(ISP_CONTROL) & ISP_BUSY) {
        if (clock_ms() - Start >= ENGINE_BOUND_MS) Engine_Too_Slow(ENGINE_BOUND_MS, "");
    }
    Busy_ms = clock_ms() - Start;
    gChunk_Busy_ms += Busy_ms;
    if (gChunk_Busy_ms >= ENGINE_CHUNK_BOUND_MS) Engine_Too_Slow(gChunk_Busy_ms, " in 4096 bytes");
}

void ISP_Send(BYTE b)
{
    ISP_Write(ISP_DATA_OUT, b);
    ISP_Wait_Idle();
}

/* Sends 0x00 and returns the byte the flash shifted in meanwhile. */
static BYTE ISP_Receive(void)
{
    ISP_Send(0x00);
    return ISP_Read(ISP_DATA_IN);
}

/* Lets a write cycle the part may still be running finish before the next
 * command, which a busy part would ignore: the status is polled every 1 ms,
 * for at most the longest write cycle, without ending the run. A bus that
 * reads 0xFF even for the status has no part on it and nothing to wait for;
 * an interrupt cuts the wait short, since this run has changed nothing yet. */
void ISP_Wait_Part_Settled(void)
{
    DWORD Start = clock_ms();
    BYTE Status;
    while (((Status = ISP_Action_SPI_RB(0x05)) & 0x01) && Status != 0xFF &&
           clock_ms() - Start < WRITE_CYCLE_BOUND_MS && !interrupt_pending())
        delay(1);
}

/* The engine drives the chip select from both select bits together. */
void ISP_Start_SPI(void)
{
    static BYTE Releasing;
    BYTE CFG;
    delayPCI(4);
    CFG = ISP_Read(ISP_CONTROL);
    /* Select still set: a transaction was left open by a run stopped midway.
     * Without a select edge the part would take this command as more bytes
     * of the old one, so release it first. The release can start a write
     * cycle in the part (a page program cut short): let it finish. */
    if ((CFG & ISP_SELECT) == ISP_SELECT && !Releasing) {
        Releasing = 1; /* the status polls below open transactions too */
        ISP_Write(ISP_CONTROL, (BYTE)(CFG & (BYTE)~ISP_SELECT));
        ISP_Wait_Part_Settled();
        CFG = ISP_Read(ISP_CONTROL);
        Releasing = 0;
    }
    ISP_Write(ISP_CONTROL, (BYTE)(CFG | ISP_SELECT));
    delayPCI(4);
}

void ISP_Stop_SPI(void)
{
    BYTE CFG;
    delayPCI(4);
    CFG = ISP_Read(ISP_CONTROL);
    ISP_Write(ISP_CONTROL, (BYTE)(CFG & (BYTE)~ISP_SELECT));
    delayPCI(4);
}

void ISP_Action_SPI(BYTE Cmd)
{
    ISP_Start_SPI();
    ISP_Send(Cmd);
    ISP_Stop_SPI();
}

void ISP_Action_SPI_WB(BYTE Cmd, BYTE Datas)
{
    ISP_Start_SPI();
    ISP_Send(Cmd);
    ISP_Send(Datas);
    ISP_Stop_SPI();
}

BYTE ISP_Action_SPI_RB(BYTE Cmd)
{
    BYTE Value;
    ISP_Start_SPI();
    ISP_Send(Cmd);
    Value = ISP_Receive();
    ISP_Stop_SPI();
    return Value;
}

/* The command and its address, most significant byte first. */
static void ISP_Send_Address(BYTE Cmd, BYTE A0, BYTE A1, BYTE A2)
{
    ISP_Send(Cmd);
    ISP_Send(A2);
    ISP_Send(A1);
    ISP_Send(A0);
}

void ISP_Action_SPI2(BYTE Cmd, BYTE A0, BYTE A1, BYTE A2)
{
    ISP_Start_SPI();
    ISP_Send_Address(Cmd, A0, A1, A2);
    ISP_Stop_SPI();
}

void ISP_Action_Read(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2)
{
    int k;
    ISP_Start_SPI();
    ISP_Send_Address(Cmd, A0, A1, A2);
    for (k = 0; k < Size; ++k) buffer[k] = ISP_Receive();
    ISP_Stop_SPI();
}

/* The fast read needs one dummy byte after the address; its byte lands in
 * buffer[0] and the first data byte overwrites it. One copy for the dump's
 * reads and the read-back's: each inlined would cost the DOS program's one
 * segment a second loop. */
[[gnu::noinline]] void ISP_Read_Dummy(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2,
                    BYTE Show_Progress)
{
    int k;
    ISP_Start_SPI();
    ISP_Send_Address(Cmd, A0, A1, A2);
    buffer[0] = ISP_Receive();
    for (k = 0; k < Size; ++k) {
        buffer[k] = ISP_Receive();
        if (Show_Progress && (k % 8192) == 0) con_printf("R");
    }
    ISP_Stop_SPI();
}

void ISP_Action_Read2(BYTE Cmd, BYTE *buffer, int Size, BYTE A0, BYTE A1, BYTE A2)
{
    ISP_Read_Dummy(Cmd, buffer, Size, A0, A1, A2, 1);
}

void ISP_Action_SPI_READJEDEC(BYTE *buffer)
{
    ISP_Start_SPI();
    ISP_Send(0x9F);
    buffer[0] = ISP_Receive();
    buffer[1] = ISP_Receive();
    buffer[2] = ISP_Receive();
    ISP_Stop_SPI();
}

/* ------------------------------------------------ reset, watchdog, resume */

void Disable_WDT(void)
{
    EC_Write(WDT_SECOND, 0x03);
    EC_Write(WDT_CONTROL, 0x48);
}

/* Waits for the EC firmware to take the command byte, one "." per status
 * read that shows it still pending, for one line of them: a status read
 * takes about a microsecond on a real bus, so a port nobody answers would
 * fill the screen within the bound. Firmware that never takes it is not
 * waited for past the bound: the reset then goes on without it. */
static void Wait_Command_Taken(WORD Port, BYTE Cmd)
{
    DWORD Start = clock_ms();
    DWORD Dots = 0;
    while (inportb(Port) & COMMAND_PORT_IBF) {
        if (Dots < COMMAND_DOTS) {
            con_printf(".");
            ++Dots;
        }
        if (clock_ms() - Start >= COMMAND_BOUND_MS) {
            con_printf("\r\nEC did not take command 0x%02X on port 0x%02X within %u ms, "
                       "resetting it without\r\n",
                       (unsigned)Cmd, (unsigned)Port, COMMAND_BOUND_MS);
            return;
        }
    }
}

/* Ports nobody decodes read as all ones, so with no EC at the window the
 * reset register reads 0xFF, as it may on an EC held with its other bits
 * set. A live EC keeps the index last written in its index ports and reads
 * it back: after the selection of 0xFF14 its index-low port reads 0x14
 * (the high one reads 0xFF either way). Only read: nothing more is written
 * to a window that may not be the EC's. */
static BYTE Nothing_At_Window(BYTE Reset)
{
    return Reset == 0xFF && inportb((WORD)(gKBCIndexIO_Addr + 2)) == 0xFF;
}

void Resume_EC(void)
{
    delay(100);
    KBC_Work();
    delay(500);
}

/* What a stopping run does with the EC it holds. Once the flash may have
 * changed it stays held: half a firmware must not run. An EC found held was
 * left so by an earlier run, on flash that may be half written: it stays
 * held too. Otherwise nothing was changed and the EC runs again. */
static void Release_On_Stop(BYTE Flash_Changing)
{
    if (Flash_Changing) {
        con_printf("The EC is still held in reset: do not remove power, "
                   "run the command again !!!\r\n");
    } else if (gEC_Held_At_Start) {
        con_printf("Nothing was changed, and the EC stays held in reset:\r\n"
                   "it was already held when this run began, the flash may be half written;\r\n"
                   "do not remove power, flash it again !!!\r\n");
    } else {
        Resume_EC();
    }
}

BYTE KBC_Reset(WORD PreCmd)
{
    BYTE Cmd;
    BYTE Reset = EC_Read(EC_RESET);
    if (Nothing_At_Window(Reset)) return 0;
    Stop_Register(Release_On_Stop);
    if (Reset & EC_RESET_BIT) {
        gEC_Held_At_Start = 1;
        return 1;
    }
    Cmd = (BYTE)(PreCmd & 0xFF);
    if (Cmd) {
        WORD Port = (PreCmd & 0x0100) ? 0x66 : 0x64;
        outportb(Port, Cmd);
        Wait_Command_Taken(Port, Cmd);
    }
    delay(100);
    con_printf(",\r\n");
    EC_Write(EC_RESET, (BYTE)(EC_Read(EC_RESET) | EC_RESET_BIT));
    return 1;
}

BYTE KBC_Work(void)
{
    EC_Write(EC_RESET, (BYTE)(EC_Read(EC_RESET) & 0xFE));
    return 1;
}
