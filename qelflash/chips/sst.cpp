/* SST25: 4 KB sectors erased with 0x20, status write enabled with 0x50, and
 * programming by auto-address increment instead of page programs: the first
 * command carries the address, every later one only data, and the part moves
 * its own address on. The A parts take one byte per command (0xAF), the B
 * parts two (0xAD). The SST39 parts are parallel: identification and reads. */
#include "chips.h"
#include "flashops.h"
#include "qelkbc.h"

static const PART_ROW SST_Parts[] = {
    {.DID = 0x43, .Name = "SST25LF020A", .Blanks = 3, .Size = 0x40000},
    {.DID = 0x44, .Name = "SST25LF040A", .Blanks = 3, .Size = 0x80000},
    {.DID = 0x48, .Name = "SST25VF512A", .Blanks = 3, .Size = 0x10000},
    {.DID = 0x80, .Name = "SST25LF080A", .Blanks = 3, .Size = 0x100000},
    {.DID = 0x8D, .Name = "SST25VF040B", .Blanks = 3, .Size = 0x80000},
    {.DID = 0x8E, .Name = "SST25VF080B", .Blanks = 3, .Size = 0x100000},
    {.DID = 0xD4, .Name = "SST39LF/VF512", .Blanks = 1, .Size = 0x10000},
    {.DID = 0xD5, .Name = "SST39LF/VF010", .Blanks = 1, .Size = 0x20000},
    {.DID = 0xD6, .Name = "SST39LF/VF020", .Blanks = 1, .Size = 0x40000},
    {.DID = 0xD7, .Name = "SST39LF/VF040", .Blanks = 1, .Size = 0x80000},
    {.DID = 0xD8, .Name = "SST39LF/VF080", .Blanks = 1, .Size = 0x100000},
    {.DID = 0xD9, .Name = "SST39LF/VF016", .Blanks = 1, .Size = 0x200000},
};

static const PART_FAMILY SST_Family = {
    .MID_Text = "BF", .Erase_Unit = 0x1000,
    .Rows = SST_Parts, .Row_Count = COUNT_OF(SST_Parts), .Summary = SUMMARY_HEX,
};

/* The status write is enabled by 0x50 alone; no second write enable. */
static const FLASH_STEP SST_Unprotect_Steps[] = {
    {STEP_READ_STATUS, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_EWSR, 0},
    {STEP_WRITE_STATUS, 0}, {STEP_WAIT, 0}, {STEP_END, 0}};

static const FLASH_STEP SST_Unit_Steps[] = {
    {STEP_MARK, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_ERASE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 1},
    {STEP_END, 0}};

static const ERASE_UNIT SST_Units[] = {{0, UNIT_4K, 0}};

static const ERASE_PLAN SST_Erase = {
    .Unprotect = SST_Unprotect_Steps, .Status_Or = 0x00, .Status_And = 0x43, .Protect_Bits = 0x3C, /* BP0-3 */
    .Per_Unit = SST_Unit_Steps, .Opcode = 0x20,
    .Units = SST_Units, .Unit_Count = COUNT_OF(SST_Units),
    .Bound_ms = 1000, /* tSE 18 ms typical, 25 ms maximum */
};

/* ------------------------------------------------ auto-address increment */

struct AAI_PLAN {
    BYTE Opcode;
    BYTE Width;        /* data bytes per command */
    BYTE Wait_Later;   /* later commands wait for the engine after every byte */
    BYTE Mark_First;   /* "W" after the first command */
    WORD Mark_Every;   /* "W" at every multiple of this command index */
};

/* Byte mode writes the two bytes of a later command back to back: the part
 * needs no address after the first command, and the chip-select cycle
 * around each command gives it its byte-program time. */
static const AAI_PLAN SST_Byte_Mode = {
    .Opcode = 0xAF, .Width = 1, .Wait_Later = 0, .Mark_First = 0, .Mark_Every = 1024,
};

static const AAI_PLAN SST_Word_Mode = {
    .Opcode = 0xAD, .Width = 2, .Wait_Later = 1, .Mark_First = 1, .Mark_Every = 512,
};

static void AAI_Byte(const AAI_PLAN *Plan, BYTE b)
{
    if (Plan->Wait_Later) ISP_Send(b);
    else ISP_Write(4, b);
}

static BYTE Program_Auto_Increment(const AAI_PLAN *Plan, DWORD Start_Address, DWORD Size,
                                   const BYTE *buffer)
{
    DWORD i;
    BYTE k;
    ISP_Action_SPI(0x06);
    ISP_Start_SPI();
    ISP_Send(Plan->Opcode);
    ISP_Send((BYTE)(Start_Address >> 16));
    ISP_Send((BYTE)(Start_Address >> 8));
    ISP_Send((BYTE)Start_Address);
    for (k = 0; k < Plan->Width; ++k) ISP_Send(buffer[k]);
    ISP_Stop_SPI();
    if (Size % Plan->Width) Size += Plan->Width - Size % Plan->Width;
    if (Plan->Mark_First) con_printf("W");
    for (i = 1; i < Size / Plan->Width; ++i) {
        ISP_Start_SPI();
        AAI_Byte(Plan, Plan->Opcode);
        for (k = 0; k < Plan->Width; ++k) AAI_Byte(Plan, buffer[i * Plan->Width + k]);
        ISP_Stop_SPI();
        if (i % Plan->Mark_Every == 0) con_printf("W");
    }
    ISP_Action_SPI(0x04); /* write disable ends the auto-increment mode */
    ISP_Wait_Idle();
    ISP_Action_SPI_RB(0x05);
    return 1;
}

BYTE Support_SST_PNO(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize)
{ return Recognise_Part(&SST_Family, DeviceID, FlashSize, SectorSize); }

BYTE SST_Erase_SPI(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize)
{ return Erase_Units(&SST_Erase, DeviceID, Start_Sector, SectorSize); }

BYTE SST_Program_SPI(DWORD Start_Address, DWORD Size, const BYTE *buffer)
{ return Program_Auto_Increment(&SST_Byte_Mode, Start_Address, Size, buffer); }

BYTE SST_Program_SPI2(DWORD Start_Address, DWORD Size, const BYTE *buffer)
{ return Program_Auto_Increment(&SST_Word_Mode, Start_Address, Size, buffer); }
