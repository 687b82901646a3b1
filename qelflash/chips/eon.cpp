/* EON EN25F: 4 KB sectors erased with 0x20, the status write needs no 0x50. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW EON_Parts[] = {
    {.DID = 0x11, .Name = "EN25F10", .Blanks = 1, .Size = 0x20000},
    {.DID = 0x13, .Name = "EN25F40", .Blanks = 1, .Size = 0x80000},
    {.DID = 0x14, .Name = "EN25F80", .Blanks = 1, .Size = 0x100000},
};

static const PART_FAMILY EON_Family = {
    .MID_Text = "1C", .Erase_Unit = 0x1000,
    .Rows = EON_Parts, .Row_Count = COUNT_OF(EON_Parts), .Summary = SUMMARY_HEX,
};

/* No mark before a unit whose remaining count is a multiple of 16. */
static const FLASH_STEP EON_Unit_Steps[] = {
    {STEP_MARK_UNLESS_16, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_ERASE, 0}, {STEP_WAIT, 3},
    {STEP_PAUSE, 1}, {STEP_END, 0}};

static const ERASE_UNIT EON_Units[] = {{0, UNIT_4K, 0}};

static const ERASE_PLAN EON_Erase = {
    .Unprotect = Unprotect_Direct, .Status_Or = 0x02, .Status_And = 0x03, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = EON_Unit_Steps, .Opcode = 0x20,
    .Units = EON_Units, .Unit_Count = COUNT_OF(EON_Units),
    .Bound_ms = 2000, /* tSE 150 ms typical, up to 450 ms */
};

static const PROGRAM_PLAN EON_Program = {
    .Per_Page = Page_Polled, .Mark_Every = 16, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_EON_PNO, EON_Family,
                EON_Erase_SPI, EON_Erase,
                EON_Program_SPI, EON_Program)
