/*
 * The flash protocol, written once: recognising a part from its family's
 * table, clearing protection, erasing unit after unit and page programming.
 * The ten families differ only in their data: which commands, waits, pauses
 * and progress marks come in which order. Each family file describes its
 * sequences as short lists of steps and its named routines hand them here.
 */
#ifndef QEL_FLASHOPS_H
#define QEL_FLASHOPS_H

#include "platform.h"

/* ---- recognition ---- */

struct PART_ROW {
    BYTE DID;
    const char *Name;
    BYTE Blanks;            /* blanks between the name and "(MID" */
    /* One erase of a unit clears 1 << Reach_Shift bytes on some die of the
     * part, which answers as the others do; 0: the unit. */
    BYTE Reach_Shift;
    DWORD Size;
    DWORD Erase_Unit;       /* 0: the family's */
    const char *MID_Text;   /* 0: the family's */
};

struct PART_FAMILY {
    const char *MID_Text;   /* as printed in the name line */
    DWORD Erase_Unit;
    const PART_ROW *Rows;
    BYTE Row_Count;
    const char *Summary;    /* printed with the size, then the erase unit */
};

/* Returns 1 and prints the part's lines when DeviceID is one of the family's
 * parts; returns 0 and touches nothing otherwise. */
BYTE Recognise_Part(const PART_FAMILY *Family, BYTE DeviceID, DWORD *FlashSize,
                    DWORD *SectorSize);

/* ---- sequences ---- */

enum FLASH_STEP_OP {
    STEP_END = 0,
    STEP_READ_STATUS,    /* 0x05, value kept for the status write */
    STEP_WRITE_ENABLE,   /* 0x06 */
    STEP_WRITE_DISABLE,  /* 0x04 */
    STEP_EWSR,           /* 0x50: enable the status write (SST; others ignore it) */
    STEP_WRITE_STATUS,   /* 0x01 with (status OR Status_Or) AND Status_And */
    STEP_WAIT,           /* poll 0x05 until not busy; Ms pause after each busy read */
    STEP_PAUSE,          /* delay(Ms) */
    STEP_BUS_PAUSE,      /* delayPCI(Ms) */
    STEP_ENGINE_IDLE,    /* read the ISP control register until not busy */
    STEP_MARK,           /* "E" */
    STEP_MARK_UNLESS_16, /* "E" unless the units left are a multiple of 16 */
    STEP_SHOW_COUNT,     /* "SectorSize is %lu" and the unit's note */
    STEP_ERASE,          /* the erase opcode with the current unit's address */
    STEP_PAGE_HEAD,      /* chip select, 0x02 and the page address */
    STEP_PAGE_DATA,      /* 256 data bytes, chip select released */
    STEP_NEXT_PAGE       /* address + 256, "W" every Mark_Every pages */
};

struct FLASH_STEP {
    BYTE Op;
    WORD Ms; /* pause of STEP_WAIT, STEP_PAUSE; count of STEP_BUS_PAUSE */
};

/* How unit index S becomes an address: (S AND Index_Mask) shifted left by
 * Shift; index bits beyond the mask are ignored, so the index wraps. */
struct ERASE_UNIT {
    BYTE DeviceID;      /* 0: every part of the family */
    BYTE Shift;
    WORD Index_Mask;
    const char *Note;   /* printed after the unit count by STEP_SHOW_COUNT */
};

struct ERASE_PLAN {
    const FLASH_STEP *Unprotect;
    BYTE Status_Or;
    BYTE Status_And;
    /* Block-protect bits of the family's status register. One still set when
     * the unprotect step has read the status after its write means the part
     * refused the write (WP# pin with SRWD set): nothing could be erased. */
    BYTE Protect_Bits;
    const FLASH_STEP *Before_Units; /* once, between the unprotect step and the units */
    const FLASH_STEP *Per_Unit;
    BYTE Opcode;
    const ERASE_UNIT *Units;
    BYTE Unit_Count;
    DWORD Bound_ms; /* longest one erase unit may take: three times the slowest part's */
};

struct PROGRAM_PLAN {
    const FLASH_STEP *Per_Page;
    BYTE Mark_Every;
    const FLASH_STEP *Finish;
};

/* Unit addresses. */
#define UNIT_4K 12, 0x0FFF
#define UNIT_32K 15, 0x000F
#define UNIT_64K 16, 0x00FF

/* A status write takes up to 500 ms: a Macronix part changing its protect
 * bits (90 ms when they stay); the other makers' parts 15 to 67 ms. */
#define STATUS_BOUND_MS 2000u
/* A page program takes up to 9 ms on the slowest part (3 ms typical). */
#define PAGE_BOUND_MS 50u

/* Sequences several families share. */
extern const FLASH_STEP Unprotect_Direct[];      /* read; enable; write; wait */
extern const FLASH_STEP Unprotect_Reenabled[];   /* with 0x50, enabled again after */
extern const FLASH_STEP Erase_Unit_Polled[];     /* "E"; 0x20 polled every 3 ms; 1 ms */
extern const FLASH_STEP Page_Polled[];           /* page polled every 1 ms */
extern const FLASH_STEP Finish_Write_Disable[];  /* 0x04; engine idle; status read */

/* Summary lines printed under the name line, given the size and the unit. */
#define SUMMARY_HEX \
    "Flash Size ========> 0x%lX bytes\r\nFlash Erase Unit ==> 0x%lX bytes\r\n"
#define SUMMARY_HEX_PER_1_5S \
    "Flash Size ========> 0x%lX bytes\r\nFlash Erase Unit/Time ==> 0x%lX bytes per 1.5s\r\n"
#define SUMMARY_HEX_PER_2S \
    "Flash Size ========> 0x%lX bytes\r\nFlash Erase Unit/Time ==> 0x%lX bytes per 2s\r\n"
#define SUMMARY_HEX_TIME \
    "Flash Size ========> 0x%lX bytes\r\nFlash Erase Unit/Time ==> 0x%lX bytes\r\n"
#define SUMMARY_DECIMAL "size = %lu bytes, erase unit = %lu bytes\r\n"

/* A family's named routines: each hands the family's data to the machinery
 * below. */
#define FAMILY_ROUTINES(Recogniser, Parts, Eraser, Erase_Plan, Programmer, Program_Plan)      \
    BYTE Recogniser(BYTE DeviceID, DWORD *FlashSize, DWORD *SectorSize)                    \
    { return Recognise_Part(&Parts, DeviceID, FlashSize, SectorSize); }                     \
    BYTE Eraser(BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize)                        \
    { return Erase_Units(&Erase_Plan, DeviceID, Start_Sector, SectorSize); }                \
    BYTE Programmer(DWORD Start_Addr, DWORD Size, const BYTE *buffer)                       \
    { return Program_Pages(&Program_Plan, Start_Addr, Size, buffer); }

#define COUNT_OF(a) ((BYTE)(sizeof(a) / sizeof((a)[0])))

/* Waits, within Bound_ms, until the part has finished its last write cycle:
 * a part still programming or erasing answers reads with its status. */
void Wait_Flash_Ready(DWORD Bound_ms);

/* Clears the protection, then erases SectorSize units from Start_Sector on.
 * Returns 0, after its one line, when the part stays write-protected: then
 * no erase command has been sent. */
BYTE Erase_Units(const ERASE_PLAN *Plan, BYTE DeviceID, DWORD Start_Sector, DWORD SectorSize);
BYTE Program_Pages(const PROGRAM_PLAN *Plan, DWORD Start_Addr, DWORD Size, const BYTE *buffer);

#endif
