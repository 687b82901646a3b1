/* Macronix MX25L: 4 KB sectors erased with 0x20; the MX29LV040 is a parallel
 * part that identification knows but this tool cannot erase. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW MX_Parts[] = {
    {.DID = 0x10, .Name = "MX25L512", .Blanks = 2, .Size = 0x10000},
    {.DID = 0x11, .Name = "MX25L1005", .Blanks = 1, .Size = 0x20000},
    {.DID = 0x12, .Name = "MX25L2005", .Blanks = 1, .Size = 0x40000},
    {.DID = 0x13, .Name = "MX25L4005", .Blanks = 1, .Size = 0x80000},
    {.DID = 0x14, .Name = "MX25L8005", .Blanks = 1, .Size = 0x100000},
    /* The first die erases a whole 64 KB sector on 0x20, as on 0xD8. */
    {.DID = 0x15, .Name = "MX25L1605", .Blanks = 1, .Reach_Shift = 16, .Size = 0x200000},
    {.DID = 0x4F, .Name = "MX29LV040", .Blanks = 1, .Size = 0x80000},
};

static const PART_FAMILY MX_Family = {
    .MID_Text = "C2", .Erase_Unit = 0x1000,
    .Rows = MX_Parts, .Row_Count = COUNT_OF(MX_Parts), .Summary = SUMMARY_HEX_TIME,
};

static const ERASE_UNIT MX_Units[] = {{0, UNIT_4K, 0}};

static const ERASE_PLAN MX_Erase = {
    .Unprotect = Unprotect_Direct, .Status_Or = 0x02, .Status_And = 0x03, .Protect_Bits = 0x3C, /* BP0-3 */
    .Per_Unit = Erase_Unit_Polled, .Opcode = 0x20,
    .Units = MX_Units, .Unit_Count = COUNT_OF(MX_Units),
    .Bound_ms = 6000, /* tSE 120 ms maximum; the first MX25L1605 die erases 64 KB here, up to 2 s */
};

/* No write disable at the end: the part is left as its last page left it. */
static const PROGRAM_PLAN MX_Program = {
    .Per_Page = Page_Polled, .Mark_Every = 4, .Finish = 0,
};

FAMILY_ROUTINES(Support_MX_PNO, MX_Family,
                MX_Erase_SPI, MX_Erase,
                MX_Program_SPI, MX_Program)
