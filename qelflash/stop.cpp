#include "stop.h"

/* A run starts at most three things to undo: the dump, the EC, the kept
 * bytes. */
#define UNDO_MAX 4

static UNDO_ROUTINE Undo_List[UNDO_MAX];
static BYTE Undo_Count;

/* Once the first command that can change the flash has been sent, a failure
 * must leave the EC held in reset: the flash may be half written, and the
 * EC running half a firmware is worse than an EC kept quiet until the user
 * runs the command again. Before that, a failure lets the EC run again. */
static BYTE gFlash_Changing;

void Stop_Register(UNDO_ROUTINE Undo)
{
    if (Undo_Count < UNDO_MAX) Undo_List[Undo_Count++] = Undo;
}

void Stop_Unregister(UNDO_ROUTINE Undo)
{
    BYTE n, k;
    for (n = 0; n < Undo_Count; ++n) {
        if (Undo_List[n] != Undo) continue;
        for (k = n; k + 1 < Undo_Count; ++k) Undo_List[k] = Undo_List[k + 1];
        --Undo_Count;
        return;
    }
}

void Stop_Flash_Changing(void)
{
    gFlash_Changing = 1;
}

void Abort_Operation(void)
{
    while (Undo_Count) Undo_List[--Undo_Count](gFlash_Changing);
    sys_exit(1);
}

void Refuse(void)
{
    gFlash_Changing = 0;
    Abort_Operation();
}

void Check_Interrupt(void)
{
    static BYTE Noted;
    if (!interrupt_pending() || Noted) return;
    if (gFlash_Changing) {
        con_printf("\r\nInterrupt received: it waits until the flash is consistent,\r\n"
                   "the run goes on to its end !!!\r\n");
        Noted = 1;
        return;
    }
    con_printf("\r\nInterrupted: stopped before the flash was changed !!!\r\n");
    Abort_Operation();
}
