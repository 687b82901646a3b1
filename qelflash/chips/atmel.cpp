/* Atmel AT25FS010: 4 KB sectors erased with 0x20, status write after 0x50. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW AT_Parts[] = {
    {.DID = 0x01, .Name = "AT25FS010", .Blanks = 1, .Size = 0x20000},
};

static const PART_FAMILY AT_Family = {
    .MID_Text = "1F", .Erase_Unit = 0x1000,
    .Rows = AT_Parts, .Row_Count = COUNT_OF(AT_Parts), .Summary = SUMMARY_DECIMAL,
};

/* The mark follows the erase command; the part is polled back to back. */
static const FLASH_STEP AT_Unit_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_MARK, 0}, {STEP_WAIT, 0},
    {STEP_END, 0}};

static const ERASE_UNIT AT_Units[] = {{0, UNIT_4K, 0}};

static const ERASE_PLAN AT_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x03, .Protect_Bits = 0x6C, /* BP0, BP1, BP3, BP4 */
    .Per_Unit = AT_Unit_Steps, .Opcode = 0x20,
    .Units = AT_Units, .Unit_Count = COUNT_OF(AT_Units),
    .Bound_ms = 1000, /* tSE 60 ms typical, up to 180 ms */
};

/* The wait for a page comes after the address advance. */
static const FLASH_STEP AT_Page_Steps[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_PAUSE, 2}, {STEP_PAGE_DATA, 0}, {STEP_NEXT_PAGE, 0}, {STEP_WAIT, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN AT_Program = {
    .Per_Page = AT_Page_Steps, .Mark_Every = 4, .Finish = 0,
};

FAMILY_ROUTINES(Support_AT_PNO, AT_Family,
                AT_Erase_SPI, AT_Erase,
                AT_Program_SPI, AT_Program)
