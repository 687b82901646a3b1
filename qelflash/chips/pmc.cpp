/* PMC Pm25LV: 4 KB sectors erased with 0xD7. The Pm39LF/VF parts are
 * parallel: identification and reads only. Two device codes, 0x13 and 0x7F,
 * both answer for the Pm25LV080. */
#include "chips.h"
#include "flashops.h"

static const PART_ROW PMC_Parts[] = {
    {.DID = 0x13, .Name = "Pm25LV080", .Blanks = 1, .Size = 0x100000},
    {.DID = 0x1B, .Name = "Pm39LF/VF512", .Blanks = 1, .Size = 0x10000},
    {.DID = 0x1C, .Name = "Pm39LF/VF010", .Blanks = 1, .Size = 0x20000},
    {.DID = 0x3D, .Name = "Pm39LF/VF020", .Blanks = 1, .Size = 0x40000},
    {.DID = 0x3E, .Name = "Pm39LF/VF040", .Blanks = 1, .Size = 0x80000},
    {.DID = 0x7B, .Name = "Pm25LV512", .Blanks = 1, .Size = 0x10000},
    {.DID = 0x7C, .Name = "Pm25LV010", .Blanks = 1, .Size = 0x20000},
    {.DID = 0x7D, .Name = "Pm25LV020", .Blanks = 1, .Size = 0x40000},
    {.DID = 0x7E, .Name = "Pm25LV040", .Blanks = 1, .Size = 0x80000},
    {.DID = 0x7F, .Name = "Pm25LV080", .Blanks = 1, .Size = 0x100000},
};

static const PART_FAMILY PMC_Family = {
    .MID_Text = "9D", .Erase_Unit = 0x1000,
    .Rows = PMC_Parts, .Row_Count = COUNT_OF(PMC_Parts), .Summary = SUMMARY_HEX,
};

static const FLASH_STEP PMC_Unit_Steps[] = {
    {STEP_MARK, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_ERASE, 0}, {STEP_WAIT, 0},
    {STEP_PAUSE, 40}, {STEP_END, 0}};

static const ERASE_UNIT PMC_Units[] = {{0, UNIT_4K, 0}};

/* The Pm25LV020/040/080 keep BP2 in status bit 4: the value written clears
 * bits 4 and 2-3 alike, or those parts would stay partly protected. */
static const ERASE_PLAN PMC_Erase = {
    .Unprotect = Unprotect_Reenabled, .Status_Or = 0x00, .Status_And = 0x63, .Protect_Bits = 0x1C, /* BP0-2 */
    .Per_Unit = PMC_Unit_Steps, .Opcode = 0xD7,
    .Units = PMC_Units, .Unit_Count = COUNT_OF(PMC_Units),
    .Bound_ms = 1000, /* 40 ms typical, up to 120 ms */
};

/* The part ignores a write enable while it still programs the previous
 * page, and then refuses the next page: wait for it first. */
static const FLASH_STEP PMC_Page_Steps[] = {
    {STEP_WAIT, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_PAUSE, 2}, {STEP_PAGE_HEAD, 0},
    {STEP_PAUSE, 2}, {STEP_PAGE_DATA, 0}, {STEP_NEXT_PAGE, 0}, {STEP_END, 0}};

static const PROGRAM_PLAN PMC_Program = {
    .Per_Page = PMC_Page_Steps, .Mark_Every = 4, .Finish = Finish_Write_Disable,
};

FAMILY_ROUTINES(Support_PMC_PNO, PMC_Family,
                PMC_Erase_SPI, PMC_Erase,
                PMC_Program_SPI, PMC_Program)
