/* ST M25P/M25PE: 0xD8 erases a 32 KB sector on the M25P10A and a 64 KB one
 * on the M25PE80. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW STM_Parts[] = {
    {.DID = 0x11, .Name = "M25P10A", .Blanks = 1, .Size = 0x20000, .Erase_Unit = 0x8000},
    {.DID = 0x14, .Name = "M25PE80", .Blanks = 1, .Size = 0x100000, .Erase_Unit = 0x10000},
};

static const PART_FAMILY STM_Family = {
    .MID_Text = "20",
    .Rows = STM_Parts, .Row_Count = COUNT_OF(STM_Parts), .Summary = SUMMARY_DECIMAL,
};

/* After the unprotect step the routine tells the unit count. */
static const FLASH_STEP STM_Before_Units[] = {{STEP_SHOW_COUNT, 0}, {STEP_END, 0}};

static const FLASH_STEP STM_Unit_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_PAUSE, 1000}, {STEP_MARK, 0},
    {STEP_WAIT, 0}, {STEP_PAUSE, 20}, {STEP_END, 0}};

/* Other device codes erase nothing. */
static const ERASE_UNIT STM_Units[] = {
    {0x11, UNIT_32K, 0},
    {0x14, UNIT_64K, "M25PE80\n"},
};

static const ERASE_PLAN STM_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Before_Units = STM_Before_Units, .Per_Unit = STM_Unit_Steps, .Opcode = 0xD8,
    .Units = STM_Units, .Unit_Count = COUNT_OF(STM_Units),
    .Bound_ms = 9000, /* 0.65 s (M25P10A) and 1 s (M25PE80) typical, up to 3 s */
};

/* The wait for a page comes after the address advance. */
static const FLASH_STEP STM_Page_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_PAGE_DATA, 0}, {STEP_PAUSE, 10}, {STEP_NEXT_PAGE, 0}, {STEP_WAIT, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN STM_Program = {
    .Per_Page = STM_Page_Steps, .Mark_Every = 4, .Finish = 0,
};

FAMILY_ROUTINES(Support_STM_PNO, STM_Family,
                STM_Erase_SPI, STM_Erase,
                STM_Program_SPI, STM_Program)
