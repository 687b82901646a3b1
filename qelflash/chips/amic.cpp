/* AMIC A25L: 64 KB blocks erased with 0xD8; fixed pauses rather than polls. */
#include "chips.h"
#include "flashops.h"

// Drives two AMIC parts from constant tables. The step arrays give the bus sequence in order, each
// closed by STEP_END, and the two plans add opcodes, masks and time bounds. The closing macro ties
// family and plans to the entry points chips.h declares.
static const PART_ROW AMIC_Parts[] = {
    {.DID = 0x13, .Name = "A25L040P", .Blanks = 6, .Size = 0x80000},
    {.DID = 0x14, .Name = "A25L080P", .Blanks = 6, .Size = 0x100000},
};

static const PART_FAMILY AMIC_Family = {
    .MID_Text = "37", .Erase_Unit = 0x10000,
    .Rows = AMIC_Parts, .Row_Count = COUNT_OF(AMIC_Parts), .Summary = SUMMARY_HEX_PER_1_5S,
};

static const FLASH_STEP AMIC_Unit_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_PAUSE, 1200}, {STEP_WAIT, 0},
    {STEP_END, 0}};

static const ERASE_UNIT AMIC_Units[] = {{0, UNIT_64K, 0}};

static const ERASE_PLAN AMIC_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = AMIC_Unit_Steps, .Opcode = 0xD8,
    .Units = AMIC_Units, .Unit_Count = COUNT_OF(AMIC_Units),
    .Bound_ms = 9000, /* tBE 1 s typical, up to 3 s */
};

// No STEP_WAIT follows the data: the pause of 16 alone covers the page program before the next
// write enable.
static const FLASH_STEP AMIC_Page_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_PAUSE, 2}, {STEP_PAGE_DATA, 0}, {STEP_PAUSE, 16}, {STEP_NEXT_PAGE, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN AMIC_Program = {
    .Per_Page = AMIC_Page_Steps, .Mark_Every = 4, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_AMIC_PNO, AMIC_Family,
                AMIC_Erase_SPI, AMIC_Erase,
                AMIC_Program_SPI, AMIC_Program)
