/*
 * Which part is behind the EC: the JEDEC answer (0x9F), or the
 * manufacturer/device answer (0x90) when that is not one this tool knows,
 * routed by manufacturer to its family's recogniser.
 */
#include "phases.h"
#include "qelflash.h"
#include "qelkbc.h"

struct FAMILY_ROUTE {
    BYTE MID;
    RECOGNISER Recogniser;
};

static const FAMILY_ROUTE Routes[] = {
    {0x01, Support_SPANSION_PNO}, {0x1C, Support_EON_PNO}, {0x1F, Support_AT_PNO},
    {0x20, Support_STM_PNO},      {0x37, Support_AMIC_PNO}, {0x9D, Support_PMC_PNO},
    {0xBF, Support_SST_PNO},      {0xC2, Support_MX_PNO},  {0xDA, Support_WINBOND_PNO},
};

/* JEDEC answers this tool knows: the first two bytes, and the manufacturer
 * code they stand for. EON's memory-type byte varies, so any second byte
 * after 0x1C counts. */
struct JEDEC_PAIR {
    BYTE First, Second, Any_Second, MID;
};

static const JEDEC_PAIR Jedec_Pairs[] = {
    {0x01, 0x02, 0, 0x01}, {0xEF, 0x30, 0, 0xEF}, {0x1F, 0x66, 0, 0x1F},
    {0x20, 0x20, 0, 0x20}, {0x20, 0x80, 0, 0x20}, {0xBF, 0x25, 0, 0xBF},
    {0xC2, 0x20, 0, 0xC2}, {0x7F, 0x9D, 0, 0x9D}, {0x1C, 0x00, 1, 0x1C},
};

static BYTE No_Answer(BYTE MID, BYTE DID)
{
    return (MID == 0xFF && DID == 0xFF) || (MID == 0x00 && DID == 0x00);
}

/* Manufacturer 0xEF is Winbond when it came from the JEDEC answer (its
 * parts then take the 0xDA range) and NexFlash when it came from 0x90. */
static WORD Route_Part(BYTE MID, BYTE DID, BYTE Method)
{
    WORD ID = (WORD)(MID * 256 + DID);
    BYTE n;
    if (MID == 0xEF) {
        if (Method == 0)
            return Support_WINBOND_PNO(DID, &gFlash_Size, &gSector_Size) ? (WORD)(0xDA00 + DID)
                                                                         : 0;
        return Support_NEX_PNO(DID, &gFlash_Size, &gSector_Size) ? ID : 0;
    }
    for (n = 0; n < sizeof Routes / sizeof Routes[0]; ++n) {
        if (Routes[n].MID == MID)
            return Routes[n].Recogniser(DID, &gFlash_Size, &gSector_Size) ? ID : 0;
    }
    return 0;
}

/* One round of identification: the JEDEC answer, then the 0x90 answer
 * when that is not one this tool knows; leaves the codes in *MID, *DID. */
static WORD Identify(BYTE *pMID, BYTE *pDID)
{
    BYTE IDStr[3];
    BYTE Buffer[2];
    BYTE MID = 0, DID = 0, Method = 0;
    BYTE n;
    IDStr[0] = 0xFF;
    IDStr[2] = 0xFF;
    ISP_Action_SPI_READJEDEC(IDStr);
    for (n = 0; n < sizeof Jedec_Pairs / sizeof Jedec_Pairs[0]; ++n) {
        const JEDEC_PAIR *P = &Jedec_Pairs[n];
        if (IDStr[0] == P->First && (P->Any_Second || IDStr[1] == P->Second)) {
            MID = P->MID;
            DID = IDStr[2];
            break;
        }
    }
    con_printf("1st %2x , 2nd %2x, thd %2x \r\n", IDStr[0], IDStr[1], IDStr[2]);
    while (No_Answer(MID, DID) && Method < 2) {
        ISP_Action_Read(0x90, Buffer, 2, 0, 0, 0);
        MID = Buffer[0];
        DID = Buffer[1];
        ++Method;
    }
    con_printf("method %d, MID %2x, DID %2x \r\n", Method, MID, DID);
    *pMID = MID;
    *pDID = DID;
    return Route_Part(MID, DID, Method);
}

/* A part that gives no answer may be one a killed run left behind: still
 * in SST auto-increment mode, which ignores identification until a write
 * disable ends it, or busy with the write cycle it was given last, which
 * ignores every command but the status read. */
static void Recover_Part(void)
{
    con_printf("No answer from the flash part: ending auto-increment mode,\r\n"
               "waiting until it is ready, asking again...\r\n");
    ISP_Action_SPI(0x04);
    ISP_Wait_Part_Settled();
}

WORD Get_Flash_ID(void)
{
    BYTE MID, DID;
    WORD ID = Identify(&MID, &DID);
    if (!ID && No_Answer(MID, DID)) {
        Recover_Part();
        ID = Identify(&MID, &DID);
    }
    if (!ID) con_printf("Non-Supported Flash Part : (0x%X, DID = 0x%X) \n", MID, DID);
    return ID;
}
