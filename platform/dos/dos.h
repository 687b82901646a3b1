/*
 * The platform services for a real-mode DOS program: what this layer takes
 * from DOS, the BIOS and the machine, and so what a DOS machine (a real one,
 * DOSBox, or a runner that emulates one) must give the tools.
 *
 * The program: a tiny-model .COM, loaded at CS:0100 with CS = DS = ES = SS
 * and the PSP at offset 0 (command tail: length byte at 0x80, text from 0x81,
 * ended by 0x0D, 127 bytes at most). Start-up first asks the DOS version
 * (30h) and refuses one older than 3.1, then makes sure the whole 64 KB
 * segment is the program's (PSP:02); each refusal is one line on standard
 * error and the exit status dos_fail_status, fixed for each program when it
 * is linked. Then it sets SS:SP near the top of the segment with ESP's upper
 * half zero, clears the BSS, opens NUL on each of handles 0-2 that is closed
 * (44h AL=0 fails for it; DOS gives the lowest free handle, so NUL takes its
 * place and no file does), asks 44h AL=0 which of handles 1 and 2 is a
 * character device (those get "\r\n" for each bare "\n") and programs the
 * clock (below). The environment
 * segment at PSP:2C gives argv[0] (the program's name after the
 * environment's closing empty string).
 *
 * INT 21h, and no other function: 25h/35h set/get vector, 2Ch time of day,
 * 30h version, 3Ch create, 3Dh open (AL 0 read, 1 write, 2 read/write), 3Eh
 * close, 3Fh read, 40h write (handle 1 the console, 2 standard error, raw
 * bytes; "\n" made "\r\n" where 44h says the handle is a character device),
 * 41h delete, 42h seek (AL 0/1/2), 43h AL=0 attributes (does a name
 * exist, is it a folder), 44h AL=0 device information (bit 7: a character
 * device such as CON or NUL, never an image or a dump target), 56h rename,
 * 5Bh create new (fails when the name exists: the temporary file of a
 * replacing dump), 4Ch exit with AL = status. 56h cannot rename over an
 * existing file, so a commit renames the old file aside (56h, to a free
 * "~QELnnnn.OLD" beside it), the temporary file onto the name (56h) and
 * deletes the old one (41h); should the second rename fail, the old file is
 * renamed back, so a failed commit leaves it as it was.
 *
 * INT 15h AH=86h waits CX:DX microseconds. delay(ms) makes exactly one such
 * call with ms * 1000 (also for 0), then busy-waits on clock_ms until at
 * least ms have passed since it began: a BIOS that waits short, or lacks the
 * service (carry set), still gives "at least ms".
 *
 * The clock: the BIOS tick dword at 0040:006C and PIT counter 0. Start-up
 * reads the mode the BIOS left counter 0 in with the 8254's read-back
 * command (out 43h,E2h; in 40h: the status byte; twice) and keeps it when
 * both reads agree on low-then-high access, a binary count and mode 2 or 3
 * (mode 3 otherwise: an 8253 has no read-back). It then programs mode 2
 * (out 43h,34h; out 40h,00h; out 40h,00h: the same 65536 period, so the tick
 * keeps its rate, but a count that runs down once per tick instead of twice
 * as mode 3 does); the exit puts the kept mode back with the same period
 * (out 43h,34h or 36h; out 40h,00h; out 40h,00h). A read: cli; the tick; out 43h,00h
 * (latch counter 0); in 40h (low byte), in 40h (high byte); the tick again,
 * and again from the start if it changed; sti. A count of 0 means 65536.
 * pit = tick * 65536 + (65536 - count), clock_ms = pit * 1000 / 1193182
 * rounded down. A tick that went backwards is midnight (0x1800B0 ticks a day)
 * and adds a day's ticks.
 *
 * Ports: IN and OUT of 8 bits (AL) and 32 bits (EAX), the port in DX or an
 * immediate. The tools never make 16-bit port accesses.
 *
 * Interrupts: interrupts_hold installs INT 23h (Ctrl-C) and INT 1Bh
 * (Ctrl-Break) handlers that only note the interrupt and IRET, and an INT 24h
 * handler that fails the DOS call (AL = 3) instead of asking "Abort, Retry,
 * Fail?". DOS raises INT 23h only where it checks for a break, so
 * interrupt_pending also counts a Ctrl-C (ASCII 03) or Ctrl-Break (0000)
 * key waiting in the BIOS keyboard buffer: the ring of words in segment 40h
 * from its head (1Ah) to its tail (1Ch), within its bounds (80h, 82h).
 * sys_exit, when an interrupt came or such a key waits, takes every such key
 * out of the ring (interrupts off, the other keys kept in their order) and
 * clears the BIOS's Ctrl-Break flag (0040:0071 bit 7), so that DOS does not
 * act on it a second time; then it puts the old vectors back before 4Ch.
 *
 * Flat memory: flat_mode_enter runs the real-mode entry of flat.S (a
 * three-entry descriptor table in the code segment, 0x08 code and 0x10 data
 * with base CS * 16, and a trip through protected mode that loads DS, ES, FS
 * and GS with 0x10). When protection is already enabled (virtual-8086 mode
 * under a memory manager) it prints one line and ends the run with the
 * platform's fail status, before anything is changed. phys_read32 and
 * phys_write32 load FS with 0 (saved and restored) and make one 32-bit access
 * with a 32-bit offset.
 *
 * There is no trace, no QEL_BOARD and no board here: platform_close does
 * nothing; the fail status is dos_fail_status until platform_fail_status
 * sets another. Nothing else on a DOS machine owns the hardware: pci_driver
 * and port_driver name no driver, and phys_reachable says yes to every
 * address. The exit closes the files left open (a replacing file not
 * committed is discarded: its temporary file deleted), restores the clock
 * and the vectors, and ends with 4Ch.
 */
#pragma once

#include "platform.h"

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4,
              "the tools' BYTE, WORD and DWORD must be 8, 16 and 32 bits");
static_assert(sizeof(void*) == 4, "a -m16 build keeps 32-bit pointers holding 16-bit offsets");

namespace qel::dos {

// The registers a DOS call takes and gives back. DS = ES = the program's
// segment throughout, so a pointer's value is its offset for DS:DX or ES:DI.
struct Regs {
    WORD ax = 0, bx = 0, cx = 0, dx = 0, di = 0;
};

// INT 21h; true when DOS failed the call (carry set, AX the error code).
inline bool int21(Regs& r)
{
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+D"(r.di), "=@ccc"(failed)
                 :
                 : "memory");
    return failed;
}

// The offset of an object in the program's one segment.
inline WORD offset_of(const void* p) { return static_cast<WORD>(reinterpret_cast<DWORD>(p)); }

// A word of another segment (the BIOS data area, the environment), through
// FS, which is put back.
inline WORD far_read16(WORD segment, WORD offset)
{
    WORD value;
    asm volatile("movw %%fs, %%dx\n\t"
                 "movw %w1, %%fs\n\t"
                 "movw %%fs:(%2), %0\n\t"
                 "movw %%dx, %%fs"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<DWORD>(offset))
                 : "dx", "memory");
    return value;
}

inline void far_write16(WORD segment, WORD offset, WORD value)
{
    asm volatile("movw %%fs, %%dx\n\t"
                 "movw %w0, %%fs\n\t"
                 "movw %w2, %%fs:(%1)\n\t"
                 "movw %%dx, %%fs"
                 :
                 : "r"(segment), "r"(static_cast<DWORD>(offset)), "r"(value)
                 : "dx", "memory");
}

// Writes count bytes to a DOS handle (console, standard error, a file);
// returns the bytes written.
DWORD write_handle(WORD handle, const void* data, DWORD count);

void clock_start();        // counter 0 to mode 2, the BIOS's mode kept
void clock_stop();         // counter 0 back to the BIOS's mode
void open_standard_handles(); // handles 0-2 on NUL where they are closed
void console_start();      // which of handles 1 and 2 is a screen
void files_close_all();    // replacing files not committed are discarded
void interrupts_restore(); // the run's break keys taken out, the vectors put back

// The BIOS keyboard buffer: whether a Ctrl-C or Ctrl-Break waits in it, and
// every one of them taken out (the other keys kept) with the BIOS's
// Ctrl-Break flag cleared.
bool break_key_waiting();
void take_break_keys();

// The fail status: the one platform_fail_status set, or the program's own.
int fail_status();

}  // namespace qel::dos

// In the assembly sources.
extern "C" unsigned dos_flat_enter(void);  // 0 entered, 1 already protected
extern "C" volatile BYTE dos_break_seen;   // set by the INT 23h and INT 1Bh handlers
extern "C" void dos_break_handler(void);   // INT 23h and INT 1Bh
extern "C" void dos_critical_handler(void); // INT 24h
