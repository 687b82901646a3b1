/*
 * How a run stops. A run that fails or is interrupted must undo what it has
 * started and say what it leaves: the EC it holds, a file of kept flash
 * bytes, a dump half written. Whoever starts such a thing says so here, with
 * the routine that undoes it, at the moment it starts it; a stop at any depth
 * runs those routines, the last started first, and exits. Nothing here knows
 * who is above.
 */
#ifndef QEL_STOP_H
#define QEL_STOP_H

#include "platform.h"

/* Undoes one thing a stopping run leaves; Flash_Changing is 1 once this run
 * may have changed the flash. */
typedef void (*UNDO_ROUTINE)(BYTE Flash_Changing);

/* Undo is run if the run stops from now on (at most a handful at once). */
void Stop_Register(UNDO_ROUTINE Undo);
/* The thing is done with: Undo no longer runs. */
void Stop_Unregister(UNDO_ROUTINE Undo);

/* The first command that can change the flash is about to be sent: from
 * here a stop keeps the EC held, since the flash may be half written. */
void Stop_Flash_Changing(void);

/* Ends a failed run with exit status 1 after its one-line message has been
 * printed: runs the undo routines, the last registered first. Never returns. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void Abort_Operation(void);

/* The same for a refusal, made only where this run has changed nothing in
 * the flash (a refused range, a part that stays write-protected): the EC
 * runs again, unless an earlier run left it held. */
#if defined(__cplusplus)
[[noreturn]]
#endif
void Refuse(void);

/* A point where the run asks whether an interrupt (Ctrl-C, a signal) has
 * arrived. Before the flash changes, the run stops there as a failure does;
 * once it is changing, the interrupt is noted once and waits for the end of
 * the run, since a part stopped midway leaves the board without firmware. */
void Check_Interrupt(void);

#endif
