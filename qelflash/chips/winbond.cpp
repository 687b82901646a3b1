/* Winbond W25X: 4 KB sectors erased with 0x20. Its serial parts answer the
 * JEDEC read with EF and are numbered 0xDA00 + device code; the W39L040p is a
 * parallel part answering DA. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW Winbond_Parts[] = {
    {.DID = 0x11, .Name = "W25X10", .Blanks = 1, .Size = 0x20000, .MID_Text = "EF"},
    {.DID = 0x12, .Name = "W25X20", .Blanks = 1, .Size = 0x40000, .MID_Text = "EF"},
    {.DID = 0x13, .Name = "W25X40", .Blanks = 1, .Size = 0x80000, .MID_Text = "EF"},
    {.DID = 0x14, .Name = "W25X80", .Blanks = 1, .Size = 0x100000, .MID_Text = "EF"},
    {.DID = 0x15, .Name = "W25X16", .Blanks = 1, .Size = 0x200000, .MID_Text = "EF"},
    {.DID = 0xB6, .Name = "W39L040p", .Blanks = 1, .Size = 0x80000, .MID_Text = "DA"},
};

static const PART_FAMILY Winbond_Family = {
    .MID_Text = "EF", .Erase_Unit = 0x1000,
    .Rows = Winbond_Parts, .Row_Count = COUNT_OF(Winbond_Parts), .Summary = SUMMARY_HEX,
};

static const ERASE_UNIT Winbond_Units[] = {{0, UNIT_4K, 0}};

static const ERASE_PLAN Winbond_Erase = {
    .Unprotect = Unprotect_Direct, .Status_Or = 0x02, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = Erase_Unit_Polled, .Opcode = 0x20,
    .Units = Winbond_Units, .Unit_Count = COUNT_OF(Winbond_Units),
    .Bound_ms = 2000, /* tSE 150 ms typical, up to 450 ms */
};

static const PROGRAM_PLAN Winbond_Program = {
    .Per_Page = Page_Polled, .Mark_Every = 4, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_WINBOND_PNO, Winbond_Family,
                Winbond_Erase_SPI, Winbond_Erase,
                Winbond_Program_SPI, Winbond_Program)
