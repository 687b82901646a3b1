/* Spansion S25FL: 64 KB sectors erased with 0xD8; the page command is paced
 * by bus cycles rather than timed pauses. */
#include "chips.h"
#include "flashops.h"

// Supplies the data for two Spansion parts: sizes, an erase plan and a program plan. The shared
// routines follow the step lists in order up to STEP_END, and the closing macro publishes the
// result under the names in chips.h. Both parts use the same 64 KB unit, so they differ only in
// size.
static const PART_ROW SPANSION_Parts[] = {
    {.DID = 0x12, .Name = "S25FL004A", .Blanks = 3, .Size = 0x80000},
    {.DID = 0x13, .Name = "S25FL008A", .Blanks = 3, .Size = 0x100000},
};

static const PART_FAMILY SPANSION_Family = {
    .MID_Text = "01", .Erase_Unit = 0x10000,
    .Rows = SPANSION_Parts, .Row_Count = COUNT_OF(SPANSION_Parts),
    .Summary = SUMMARY_HEX_PER_1_5S,
};

// The pause covers the typical erase, and the wait after it catches a slower one; Bound_ms has to
// stay above the pause.
static const FLASH_STEP SPANSION_Unit_Steps[] = {
    {STEP_MARK, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_PAUSE, 1500},
    {STEP_WAIT, 0}, {STEP_END, 0}};

static const ERASE_UNIT SPANSION_Units[] = {{0, UNIT_64K, 0}};

static const ERASE_PLAN SPANSION_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = SPANSION_Unit_Steps, .Opcode = 0xD8,
    .Units = SPANSION_Units, .Unit_Count = COUNT_OF(SPANSION_Units),
    .Bound_ms = 9000, /* 0.5 s typical, up to 3 s */
};

/* A page program takes up to 4.5 ms, longer than the 4 ms pause after the
 * last page: a part still programming ignores the write enable and then
 * refuses the page, so the part is waited for first. */
static const FLASH_STEP SPANSION_Page_Steps[] = {
    {STEP_WAIT, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_BUS_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_BUS_PAUSE, 2}, {STEP_PAGE_DATA, 0}, {STEP_PAUSE, 4}, {STEP_NEXT_PAGE, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN SPANSION_Program = {
    .Per_Page = SPANSION_Page_Steps, .Mark_Every = 4, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_SPANSION_PNO, SPANSION_Family,
                SPANSION_Erase_SPI, SPANSION_Erase,
                SPANSION_Program_SPI, SPANSION_Program)
