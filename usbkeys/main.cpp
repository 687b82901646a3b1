/*
 * usbkeys: switches the USB keyboard off (-d) or on (-e) by clearing or
 * setting PeriodicListEnable (bit 2 of HcControl) in both OHCI controllers on
 * PCI bus 0. While the bit is 0 a controller skips its periodic list, which
 * carries the interrupt transfers a USB keyboard sends its key reports on.
 *
 * The controllers' register blocks can lie above 1 MiB, so the A20 gate is
 * opened through port 0x92 first; the LPC bridge at device 7 only decodes
 * port 0x92 while its selection bits are set (where nothing answers at
 * device 7, the port is decoded without them). Both are put back as they
 * were at the end.
 *
 * Exit status: 0 after enabling, 1 after disabling, 2 when the keyboard was
 * not switched (nothing done, or a controller that did not take the change).
 */
#include "hwaccess.h"
#include "parsearg.h"

#define EXIT_NOTHING_DONE 2

#define SYSTEM_CONTROL_PORT 0x92
#define A20_OPEN 0x02 /* A20 gate open, fast-reset bit and all others 0 */

#define LPC_DEVICE 0x07
#define OHCI0_DEVICE 0x0A
#define OHCI1_DEVICE 0x0B
/* Configuration address of a register of bus 0, function 0 of a device. */
#define PCI_CONFIG_ADDR(device, reg) ((DWORD)0x80000000 | ((DWORD)(device) << 11) | (DWORD)(reg))
#define PCI_ID_OFFSET 0x00    /* vendor in bits 15..0, device above */
#define PCI_CLASS_OFFSET 0x08 /* class code in bits 31..8, revision below */
#define PCI_NO_VENDOR 0xFFFF
#define PCI_BRIDGE_BASE_CLASS 0x06
#define OHCI_CLASS_CODE 0x0C0310 /* serial bus, USB, OHCI programming interface */

/* The bridge dword at register 0x40 of bus 0 device 7, addressed at byte
 * 0x41 as the chipset expects; bits 9 and 10 select port 0x92 decoding. */
#define LPC_PORT92_SELECTION_ADDR PCI_CONFIG_ADDR(LPC_DEVICE, 0x41) /* 0x80003841 */
#define LPC_PORT92_SELECTION_BITS 0x0600

#define OHCI0_BAR0_ADDR PCI_CONFIG_ADDR(OHCI0_DEVICE, 0x10) /* 0x80005010 */
#define OHCI1_BAR0_ADDR PCI_CONFIG_ADDR(OHCI1_DEVICE, 0x10) /* 0x80005810 */
#define BAR_IO_SPACE 0x00000001
#define BAR_ADDRESS_MASK 0xFFFFFFF0 /* the low four bits are flags */
/* An OHCI register block is 4 KB and 4 KB aligned, so its BAR0 reads bits
 * 11..4 as 0: a BAR0 with any of them set maps something else. */
#define OHCI_BLOCK_OFFSET_BITS 0x00000FF0
#define HC_REVISION_OFFSET 0
#define HC_REVISION_OHCI 0x10 /* the low byte on every OHCI controller */
#define HC_CONTROL_OFFSET 4
#define HC_PERIODIC_LIST_ENABLE 0x00000004

static void ShowHelp(void)
{
    con_printf(" Usage: USBKEYS [options] \n");
    con_printf(" options list: \n");
    con_printf("\t\t\t\t-d\t:\tDisable USB Keyboard \n");
    con_printf("\t\t\t\t-e\t:\tEnable  USB Keyboard \n");
}

static const char Version[] = "2010/04/23 V0.03";

static void ShowTitle(void)
{
    con_printf("\n");
    con_printf(" ##############################################################################\n");
    con_printf(" #    RIVO Zezidore Vovuri Vida                                               #\n");
    con_printf(" ##############################################################################\n");
    con_printf(" Version: %s\n", Version);
    con_printf("\n");
}

/* The vendor/device and class code of a device on bus 0. */
static void ReadIdentity(BYTE device, DWORD *Id, DWORD *Class_Code)
{
    PCI_Ctrl = PCI_CONFIG_ADDR(device, PCI_ID_OFFSET);
    ReadPCI();
    *Id = PCI_Data;
    PCI_Ctrl = PCI_CONFIG_ADDR(device, PCI_CLASS_OFFSET);
    ReadPCI();
    *Class_Code = PCI_Data >> 8;
}

/* What answers at the device must be an OHCI controller: anything else has
 * no HcControl, and its BAR0 maps registers that a write would corrupt.
 * Configuration reads only; names the device and what it is when not. */
static BYTE OhciIdentity(BYTE device)
{
    DWORD Id, Class_Code;
    ReadIdentity(device, &Id, &Class_Code);
    if ((Id & 0xFFFF) == PCI_NO_VENDOR) {
        con_printf(" Error: no PCI device at 0x%02X (vendor/device = %08lX),\n so no OHCI controller\n",
                   (unsigned)device, Id);
        return 0;
    }
    if (Class_Code == OHCI_CLASS_CODE) return 1;
    con_printf(" Error: PCI device 0x%02X is not an OHCI controller\n (class %06lX, vendor/device = %08lX)\n",
               (unsigned)device, Class_Code, Id);
    return 0;
}

/* Register 0x40 of device 7 holds the port-92h selection only on the LPC
 * bridge; on any other device those bits are someone else's. Where nothing
 * answers there, port 0x92 is decoded without a selection (as on chipsets
 * without one, and on virtual machines), so *Present says whether there is
 * a selection to make. Configuration reads only; names the device when it
 * is not a bridge. */
static BYTE BridgeIdentity(BYTE *Present)
{
    DWORD Id, Class_Code;
    ReadIdentity(LPC_DEVICE, &Id, &Class_Code);
    *Present = (Id & 0xFFFF) != PCI_NO_VENDOR;
    if (!*Present || (Class_Code >> 16) == PCI_BRIDGE_BASE_CLASS) return 1;
    con_printf(" Error: PCI device 0x%02X is not a bridge\n (class %06lX, vendor/device = %08lX)\n",
               (unsigned)LPC_DEVICE, Class_Code, Id);
    return 0;
}

/* The one line for a controller that cannot be switched, whatever the reason. */
static void RefuseOhci(BYTE device, DWORD bar0)
{
    con_printf(" Error: no usable OHCI controller at PCI device 0x%02X (BAR0 = %08lX)\n",
               (unsigned)device, bar0);
}

/* A BAR0 of all ones (no function there), with no address, mapping I/O
 * space, or not on a 4 KB boundary gives no HcControl to reach in memory.
 * Names the device when so. */
static BYTE UsableOhci(BYTE device, DWORD bar0)
{
    if (bar0 != 0xFFFFFFFF && (bar0 & BAR_IO_SPACE) == 0 && (bar0 & BAR_ADDRESS_MASK) != 0 &&
        (bar0 & OHCI_BLOCK_OFFSET_BITS) == 0)
        return 1;
    RefuseOhci(device, bar0);
    return 0;
}

static DWORD OhciRegisterAddress(DWORD bar0, DWORD offset)
{
    return (bar0 & BAR_ADDRESS_MASK) + offset;
}

static DWORD HcControlAddress(DWORD bar0)
{
    return OhciRegisterAddress(bar0, HC_CONTROL_OFFSET);
}

/* Two controllers never share a register block: where both BAR0s point at
 * one, only one controller would be switched. Names the second. */
static BYTE SeparateOhci(DWORD bar0, DWORD bar1)
{
    if (OhciRegisterAddress(bar0, 0) != OhciRegisterAddress(bar1, 0)) return 1;
    RefuseOhci(OHCI1_DEVICE, bar1);
    return 0;
}

/* HcRevision reads 0x10 in its low byte on every OHCI controller; anything
 * else at BAR0 is not an OHCI register block. One memory read; names the
 * device when so. */
static BYTE OhciRevision(BYTE device, DWORD bar0)
{
    MemAddr = OhciRegisterAddress(bar0, HC_REVISION_OFFSET);
    ReadMemD();
    if ((MemData & 0xFF) == HC_REVISION_OHCI) return 1;
    RefuseOhci(device, bar0);
    return 0;
}

/* Writes HcControl and reads it back: a write that the controller refused
 * shows as bit 2 not in the state written. Names the device when so. */
static BYTE WriteHcControl(BYTE device, DWORD bar0, DWORD value)
{
    MemAddr = HcControlAddress(bar0);
    MemData = value;
    WriteMemD();
    ReadMemD();
    if ((MemData & HC_PERIODIC_LIST_ENABLE) == (value & HC_PERIODIC_LIST_ENABLE)) return 1;
    con_printf(" Error: HcControl of the OHCI controller at PCI device 0x%02X did not take bit 2\n"
               " (wrote %08lX at %08lX, read back %08lX)\n",
               (unsigned)device, value, HcControlAddress(bar0), MemData);
    return 0;
}

/* Under an operating system a kernel driver may own the controller. Where
 * the system keeps the registers out of reach, nothing is done; the way to
 * release them is named. */
static BYTE OhciReachable(BYTE device, DWORD bar0)
{
    const char *Driver;
    if (phys_reachable(HcControlAddress(bar0))) return 1;
    Driver = pci_driver(0, device, 0);
    if (Driver)
        con_printf(" Error: the kernel keeps the registers of PCI device 0x%02X\n"
                   " for its %s driver; use the DOS build, or release it:\n"
                   "  echo 0000:00:%02x.0 > /sys/bus/pci/drivers/%s/unbind\n",
                   (unsigned)device, Driver, (unsigned)device, Driver);
    else
        con_printf(" Error: HcControl of PCI device 0x%02X at %08lX cannot be reached;\n use the DOS build\n",
                   (unsigned)device, HcControlAddress(bar0));
    return 0;
}

/* The tool changes HcControl behind a bound kernel driver as it does behind
 * the firmware's legacy USB support under DOS, so the driver is only named,
 * once the switch is sure to go on. */
static void NameBoundDriver(BYTE device)
{
    const char *Driver = pci_driver(0, device, 0);
    if (Driver)
        con_printf(" Warning: PCI device 0x%02X is driven by the kernel's %s driver;\n"
                   " HcControl is changed behind it,\n"
                   " as behind the firmware's legacy USB support under DOS\n",
                   (unsigned)device, Driver);
}

/* Both controllers or neither: a keyboard silenced on one port only is
 * worse than a clear refusal. Checked in this order, before either
 * HcControl is read: the BAR0 values, the system's hold on the registers,
 * then what the register blocks say they are. */
static BYTE UsableControllers(DWORD bar0, DWORD bar1)
{
    return UsableOhci(OHCI0_DEVICE, bar0) && UsableOhci(OHCI1_DEVICE, bar1) && SeparateOhci(bar0, bar1) &&
           OhciReachable(OHCI0_DEVICE, bar0) && OhciReachable(OHCI1_DEVICE, bar1) &&
           OhciRevision(OHCI0_DEVICE, bar0) && OhciRevision(OHCI1_DEVICE, bar1);
}

int main(int argc, char *argv[])
{
    ACTION_INFO ActInfo;
    int ACT_FLAG = 0; /* 1 enable, 0 disable */
    int lRET = 1;
    BYTE ORG_IO92;
    BYTE LPC_Bridge_Present;
    DWORD LPC_Upper_Half = 0; /* not ours: carried through every bridge write */
    WORD LPC_Port_92h_Selection;
    WORD LPC_Port_92h_Selection_ORG = 0;
    DWORD OHCI_BASE_ADDR0, OHCI_BASE_ADDR1;
    DWORD HcControl_Data_0, HcControl_Data_1;

    /* An interrupt must not end the run between the change and the restore
     * of the bridge and port settings: it is only noted, and the run ends as
     * usual after its pause. */
    interrupts_hold();

    /* No I/O privilege or no board: the platform's refusal means nothing was done. */
    platform_fail_status(EXIT_NOTHING_DONE);

    /* Asked for, the help is the answer and no refusal: nothing is touched. */
    switch (asked_for(argc, argv)) {
    case ASKS_HELP: ShowHelp(); return 0;
    case ASKS_VERSION: con_printf("usbkeys %s\n", Version); return 0;
    }

    parse_args(argc, argv, &ActInfo);
    if (ActInfo.act_t == ACT_E) {
        ACT_FLAG = 1;
    } else if (ActInfo.act_t == ACT_D) {
        ACT_FLAG = 0;
    } else {
        ShowHelp();
        return EXIT_NOTHING_DONE;
    }

    ShowTitle();
    /* Both controllers or neither, and a bridge or nothing at device 7,
     * checked before anything is changed. */
    if (!OhciIdentity(OHCI0_DEVICE) || !OhciIdentity(OHCI1_DEVICE) || !BridgeIdentity(&LPC_Bridge_Present))
        return EXIT_NOTHING_DONE;
    EnterFlatMode();

    ORG_IO92 = inportb(SYSTEM_CONTROL_PORT);
    if (LPC_Bridge_Present) {
        PCI_Ctrl = LPC_PORT92_SELECTION_ADDR;
        ReadPCI();
        LPC_Upper_Half = PCI_Data & 0xFFFF0000;
        LPC_Port_92h_Selection = (WORD)PCI_Data;
        LPC_Port_92h_Selection_ORG = LPC_Port_92h_Selection;
        if ((LPC_Port_92h_Selection & LPC_PORT92_SELECTION_BITS) != LPC_PORT92_SELECTION_BITS) {
            LPC_Port_92h_Selection |= LPC_PORT92_SELECTION_BITS;
            PCI_Ctrl = LPC_PORT92_SELECTION_ADDR;
            PCI_Data = LPC_Upper_Half | LPC_Port_92h_Selection;
            WritePCI();
        }
    }
    outportb(SYSTEM_CONTROL_PORT, A20_OPEN);

    PCI_Ctrl = OHCI0_BAR0_ADDR;
    ReadPCI();
    OHCI_BASE_ADDR0 = PCI_Data;
    PCI_Ctrl = OHCI1_BAR0_ADDR;
    ReadPCI();
    OHCI_BASE_ADDR1 = PCI_Data;

    /* A refusal changes no HcControl; the bridge and port 0x92 are still put back. */
    if (!UsableControllers(OHCI_BASE_ADDR0, OHCI_BASE_ADDR1)) {
        lRET = EXIT_NOTHING_DONE;
    } else {
        NameBoundDriver(OHCI0_DEVICE);
        NameBoundDriver(OHCI1_DEVICE);
        /* Both are read before either is written. */
        MemAddr = HcControlAddress(OHCI_BASE_ADDR0);
        ReadMemD();
        HcControl_Data_0 = MemData;
        MemAddr = HcControlAddress(OHCI_BASE_ADDR1);
        ReadMemD();
        HcControl_Data_1 = MemData;

        if (ACT_FLAG == 0) {
            HcControl_Data_0 &= ~(DWORD)HC_PERIODIC_LIST_ENABLE;
            HcControl_Data_1 &= ~(DWORD)HC_PERIODIC_LIST_ENABLE;
        } else {
            HcControl_Data_0 |= HC_PERIODIC_LIST_ENABLE;
            HcControl_Data_1 |= HC_PERIODIC_LIST_ENABLE;
        }

        if (!WriteHcControl(OHCI0_DEVICE, OHCI_BASE_ADDR0, HcControl_Data_0) ||
            !WriteHcControl(OHCI1_DEVICE, OHCI_BASE_ADDR1, HcControl_Data_1)) {
            lRET = EXIT_NOTHING_DONE;
        } else if (ACT_FLAG == 0) {
            lRET = 1;
            con_printf("OHCI KB Disable ok.\n");
        } else {
            lRET = 0;
            con_printf("OHCI KB Enable ok.\n");
        }
        /* Lets the controllers take the change before A20 and the bridge go back. */
        delay(3000);
    }

    if (LPC_Bridge_Present) {
        PCI_Ctrl = LPC_PORT92_SELECTION_ADDR;
        PCI_Data = LPC_Upper_Half | LPC_Port_92h_Selection_ORG;
        WritePCI();
    }
    outportb(SYSTEM_CONTROL_PORT, ORG_IO92);
    return lRET;
}
