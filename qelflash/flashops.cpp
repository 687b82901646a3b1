#include "flashops.h"

#include "qelflash.h"
#include "qelkbc.h"
#include "stop.h"

/* Bytes after the end of a chunk in its last page are sent as 0xFF:
 * programming can only clear bits, so 0xFF leaves those cells as they are. */
#define PAGE_FILL 0xFFu
#define PAGE_SIZE 256u
#define STATUS_BUSY 0x01u

const FLASH_STEP Unprotect_Direct[] = {
    {STEP_READ_STATUS, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WRITE_STATUS, 0}, {STEP_WAIT, 0},
    {STEP_END, 0}};
const FLASH_STEP Unprotect_Reenabled[] = {
    {STEP_READ_STATUS, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0}, {STEP_EWSR, 0},
    {STEP_WRITE_STATUS, 0}, {STEP_WAIT, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_WAIT, 0},
    {STEP_END, 0}};
const FLASH_STEP Erase_Unit_Polled[] = {
    {STEP_MARK, 0}, {STEP_WRITE_ENABLE, 0}, {STEP_ERASE, 0}, {STEP_WAIT, 3}, {STEP_PAUSE, 1},
    {STEP_END, 0}};
const FLASH_STEP Page_Polled[] = {
    {STEP_WRITE_ENABLE, 0}, {STEP_PAGE_HEAD, 0}, {STEP_PAGE_DATA, 0}, {STEP_WAIT, 1},
    {STEP_NEXT_PAGE, 0}, {STEP_END, 0}};
const FLASH_STEP Finish_Write_Disable[] = {
    {STEP_WRITE_DISABLE, 0}, {STEP_ENGINE_IDLE, 0}, {STEP_READ_STATUS, 0}, {STEP_END, 0}};

/* --------------------------------------------------------- recognition */

BYTE Recognise_Part(const PART_FAMILY *Family, BYTE DeviceID, DWORD *FlashSize,
                    DWORD *SectorSize)
{
    static const char Blanks[] = "        ";
    const PART_ROW *Row = 0;
    BYTE n;
    for (n = 0; n < Family->Row_Count; ++n) {
        if (Family->Rows[n].DID == DeviceID) {
            Row = &Family->Rows[n];
            break;
        }
    }
    if (!Row) return 0;
    con_printf("%s%s(MID = 0x%s, DID = 0x%X) \n", Row->Name,
               Blanks + (sizeof Blanks - 1 - Row->Blanks),
               Row->MID_Text ? Row->MID_Text : Family->MID_Text, (unsigned)DeviceID);
    *SectorSize = Row->Erase_Unit ? Row->Erase_Unit : Family->Erase_Unit;
    *FlashSize = Row->Size;
    gErase_Reach = Row->Reach_Shift ? (DWORD)1 << Row->Reach_Shift : *SectorSize;
    con_printf(Family->Summary, *FlashSize, *SectorSize);
    return 1;
}

/* ----------------------------------------------------------- sequences */

/* Everything a step may need while a routine runs. */
struct STEP_CONTEXT {
    BYTE Status;
    BYTE Last_Status; /* the last status the waits read */
    BYTE Status_Or, Status_And;
    DWORD Bound_ms;
    /* erase */
    BYTE Opcode;
    const ERASE_UNIT *Unit;
    DWORD Start_Sector;
    DWORD SectorSize;
    /* page program */
    DWORD Start_Addr;
    DWORD left;
    const BYTE *buffer;
    DWORD i;
    BYTE Mark_Every;
};

/* Waits for the part to finish its write cycle, within a bound: a part
 * still busy after it (worn out, or the status is unreadable) ends the run
 * with the EC held, since the flash may be half changed. */
static BYTE Wait_Part(WORD Pause_ms, DWORD Bound_ms)
{
    DWORD Start = clock_ms();
    BYTE Status;
    while ((Status = ISP_Action_SPI_RB(0x05)) & STATUS_BUSY) {
        DWORD Waited = clock_ms() - Start;
        if (Waited >= Bound_ms) {
            con_printf("\r\nFlash part still busy after %lu ms (status 0x%02X) !!!\r\n",
                       Waited, (unsigned)Status);
            Abort_Operation();
        }
        if (Pause_ms) delay(Pause_ms);
    }
    return Status;
}

void Wait_Flash_Ready(DWORD Bound_ms)
{
    Wait_Part(0, Bound_ms);
}

static void Send_Erase(const STEP_CONTEXT *C)
{
    DWORD Address;
    if (!C->Unit) return; /* no unit known for this part: nothing is erased */
    Address = (C->Start_Sector & C->Unit->Index_Mask) << C->Unit->Shift;
    ISP_Action_SPI2(C->Opcode, (BYTE)Address, (BYTE)(Address >> 8), (BYTE)(Address >> 16));
}

static void Send_Page_Data(STEP_CONTEXT *C)
{
    DWORD j;
    for (j = 0; j < PAGE_SIZE; ++j) {
        if (C->left == 0) {
            ISP_Send(PAGE_FILL);
        } else {
            ISP_Send(*C->buffer++);
            --C->left;
        }
    }
    ISP_Stop_SPI();
}

static void Run_Step(const FLASH_STEP *Step, STEP_CONTEXT *C)
{
    switch (Step->Op) {
    case STEP_READ_STATUS: C->Status = ISP_Action_SPI_RB(0x05); break;
    case STEP_WRITE_ENABLE: ISP_Action_SPI(0x06); break;
    case STEP_WRITE_DISABLE: ISP_Action_SPI(0x04); break;
    case STEP_EWSR: ISP_Action_SPI(0x50); break;
    case STEP_WRITE_STATUS:
        ISP_Action_SPI_WB(0x01, (BYTE)((C->Status | C->Status_Or) & C->Status_And));
        break;
    case STEP_WAIT: C->Last_Status = Wait_Part(Step->Ms, C->Bound_ms); break;
    case STEP_PAUSE: delay(Step->Ms); break;
    case STEP_BUS_PAUSE: delayPCI(Step->Ms); break;
    case STEP_ENGINE_IDLE: ISP_Wait_Idle(); break;
    case STEP_MARK: con_printf("E"); break;
    case STEP_MARK_UNLESS_16:
        if (C->SectorSize % 16) con_printf("E");
        break;
    case STEP_SHOW_COUNT:
        con_printf("SectorSize is %lu", C->SectorSize);
        if (C->Unit && C->Unit->Note) con_printf("%s", C->Unit->Note);
        break;
    case STEP_ERASE: Send_Erase(C); break;
    case STEP_PAGE_HEAD:
        ISP_Start_SPI();
        ISP_Send(0x02);
        ISP_Send((BYTE)(C->Start_Addr >> 16));
        ISP_Send((BYTE)(C->Start_Addr >> 8));
        ISP_Send((BYTE)C->Start_Addr);
        break;
    case STEP_PAGE_DATA: Send_Page_Data(C); break;
    case STEP_NEXT_PAGE:
        C->Start_Addr += PAGE_SIZE;
        if (C->i % C->Mark_Every == 0) con_printf("W");
        break;
    default: break;
    }
}

static void Run_Steps(const FLASH_STEP *Steps, STEP_CONTEXT *C)
{
    for (; Steps && Steps->Op != STEP_END; ++Steps) Run_Step(Steps, C);
}

static const ERASE_UNIT *Unit_For(const ERASE_PLAN *Plan, BYTE DeviceID)
{
    BYTE n;
    for (n = 0; n < Plan->Unit_Count; ++n) {
        if (Plan->Units[n].DeviceID == 0 || Plan->Units[n].DeviceID == DeviceID)
            return &Plan->Units[n];
    }
    return 0;
}

/* Every unprotect sequence waits for the part after its status write; that
 * wait's last read shows whether the write took. */
static BYTE Still_Protected(const ERASE_PLAN *Plan, const STEP_CONTEXT *C)
{
    if (!(C->Last_Status & Plan->Protect_Bits & (BYTE)~Plan->Status_And)) return 0;
    con_printf("Flash part is write-protected (status 0x%02X after clearing):\r\n"
               "its WP# pin or SRWD bit refuses the status write, nothing was erased !!!\r\n",
               (unsigned)C->Last_Status);
    return 1;
}

BYTE Erase_Units(const ERASE_PLAN *Plan, BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize)
{
    STEP_CONTEXT C = STEP_CONTEXT();
    C.Status_Or = Plan->Status_Or;
    C.Status_And = Plan->Status_And;
    C.Opcode = Plan->Opcode;
    C.Unit = Unit_For(Plan, DeviceID);
    C.Start_Sector = Start_Sector;
    C.SectorSize = SectorSize;
    C.Bound_ms = STATUS_BOUND_MS;
    Run_Steps(Plan->Unprotect, &C);
    if (Still_Protected(Plan, &C)) return 0;
    Run_Steps(Plan->Before_Units, &C);
    C.Bound_ms = Plan->Bound_ms;
    while (C.SectorSize) {
        Check_Interrupt();
        Run_Steps(Plan->Per_Unit, &C);
        --C.SectorSize;
        ++C.Start_Sector;
    }
    return 1;
}

/* Programs Size bytes from Start_Addr on (a multiple of 256), one page
 * command per 256 bytes; every page command carries 256 data bytes. */
BYTE Program_Pages(const PROGRAM_PLAN *Plan, DWORD Start_Addr, DWORD Size, const BYTE *buffer)
{
    STEP_CONTEXT C = STEP_CONTEXT();
    C.Start_Addr = Start_Addr;
    C.left = Size;
    C.buffer = buffer;
    C.Mark_Every = Plan->Mark_Every;
    C.Bound_ms = PAGE_BOUND_MS;
    for (C.i = 0; C.i < (Size >> 8) + 1; ++C.i) {
        if (C.left == 0) continue;
        Run_Steps(Plan->Per_Page, &C);
    }
    Run_Steps(Plan->Finish, &C);
    return 1;
}
