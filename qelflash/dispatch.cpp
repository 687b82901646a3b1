/*
 * Each part's erase and program routines, by identifier: the routines of its
 * family, or a refusal for a part this tool knows but cannot erase.
 */
#include "phases.h"

static const DISPATCH_ROW Dispatch[] = {
    {0x0112, 0x0113, SPANSION_Erase_SPI, SPANSION_Program_SPI, 0},
    {0x1C11, 0x1C11, EON_Erase_SPI, EON_Program_SPI, 0},
    {0x1C13, 0x1C14, EON_Erase_SPI, EON_Program_SPI, 0},
    {0x1F01, 0x1F01, AT_Erase_SPI, AT_Program_SPI, 0},
    {0x2011, 0x2011, STM_Erase_SPI, STM_Program_SPI, 0},
    {0x2014, 0x2014, STM_Erase_SPI, STM_Program_SPI, 0},
    {0x3713, 0x3714, AMIC_Erase_SPI, AMIC_Program_SPI, 0},
    {0x9D13, 0x9D13, PMC_Erase_SPI, PMC_Program_SPI, 0},
    {0x9D7B, 0x9D7F, PMC_Erase_SPI, PMC_Program_SPI, 0},
    {0xBF43, 0xBF44, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF48, 0xBF48, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF80, 0xBF80, SST_Erase_SPI, SST_Program_SPI, 0},
    {0xBF8D, 0xBF8E, SST_Erase_SPI, SST_Program_SPI2, 0},
    {0xC210, 0xC215, MX_Erase_SPI, MX_Program_SPI, 0},
    {0xC24F, 0xC24F, 0, 0, "MX flash part erase function under constructing....\r\n"},
    {0xDA11, 0xDA15, Winbond_Erase_SPI, Winbond_Program_SPI, 0},
    {0xEF10, 0xEF12, NEX_Erase_SPI, NEX_Program_SPI, 0},
};

const DISPATCH_ROW *Dispatch_Row(WORD ID)
{
    BYTE n;
    for (n = 0; n < sizeof Dispatch / sizeof Dispatch[0]; ++n) {
        if (ID >= Dispatch[n].First_ID && ID <= Dispatch[n].Last_ID) return &Dispatch[n];
    }
    return 0;
}
