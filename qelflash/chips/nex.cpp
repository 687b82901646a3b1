/* NexFlash NX25P: 64 KB blocks erased with 0xD8; the parts answer only the
 * 0x90 identification, with manufacturer code EF. */
#include "chips.h"
#include "flashops.h"

// Describes three NexFlash parts as constant tables for the shared flash routines. Erasing and
// programming are step lists, run in order up to STEP_END, with long fixed pauses. The closing
// macro binds them to the names in chips.h.
static const PART_ROW NEX_Parts[] = {
    {.DID = 0x10, .Name = "NX25P10", .Blanks = 5, .Size = 0x20000},
    {.DID = 0x11, .Name = "NX25P20", .Blanks = 5, .Size = 0x40000},
    {.DID = 0x12, .Name = "NX25P40", .Blanks = 5, .Size = 0x80000},
};

// Winbond's serial parts share the code EF, and device codes overlap: 0x11 is 256 KB here but 128
// KB in the Winbond table, so the two families must be told apart before this table is used.
static const PART_FAMILY NEX_Family = {
    .MID_Text = "EF", .Erase_Unit = 0x10000,
    .Rows = NEX_Parts, .Row_Count = COUNT_OF(NEX_Parts), .Summary = SUMMARY_HEX_PER_2S,
};

static const FLASH_STEP NEX_Unit_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_PAUSE, 2000}, {STEP_WAIT, 0},
    {STEP_END, 0}};

static const ERASE_UNIT NEX_Units[] = {{0, UNIT_64K, 0}};

static const ERASE_PLAN NEX_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = NEX_Unit_Steps, .Opcode = 0xD8,
    .Units = NEX_Units, .Unit_Count = COUNT_OF(NEX_Units),
    .Bound_ms = 9000, /* tBE 1 s typical, up to 3 s */
};

static const FLASH_STEP NEX_Page_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_PAUSE, 2}, {STEP_PAGE_DATA, 0}, {STEP_PAUSE, 20}, {STEP_NEXT_PAGE, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN NEX_Program = {
    .Per_Page = NEX_Page_Steps, .Mark_Every = 4, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_NEX_PNO, NEX_Family,
                NEX_Erase_SPI, NEX_Erase,
                NEX_Program_SPI, NEX_Program)
