// Ctrl-C, Ctrl-Break and critical errors while a tool holds the hardware:
// DOS would end the program on Ctrl-C during console output, leaving the EC
// held and the flash half written, and would stop a run at a disk error to
// ask "Abort, Retry, Fail?". The handlers (handlers.S) only note the
// interrupt, or fail the call; the tool decides where it can stop.
#include "dos.h"

namespace qel::dos {
namespace {

struct Vector {
    BYTE number;
    void (*handler)();
    WORD old_offset, old_segment;
};

constinit Vector vectors[] = {
    {0x23, dos_break_handler, 0, 0},    // Ctrl-C, raised by DOS
    {0x1B, dos_break_handler, 0, 0},    // Ctrl-Break, raised by the BIOS keyboard handler
    {0x24, dos_critical_handler, 0, 0}, // critical error
};
bool held;

void get_vector(Vector& v)
{
    WORD offset, segment;
    // 35h answers in ES:BX; ES is the program's segment everywhere else.
    asm volatile("movw %%es, %%dx\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %w1\n\t"
                 "movw %%dx, %%es"
                 : "=b"(offset), "=r"(segment)
                 : "a"(static_cast<WORD>(0x3500 | v.number))
                 : "dx", "memory");
    v.old_offset = offset;
    v.old_segment = segment;
}

// 25h takes DS:DX.
void set_vector(BYTE number, WORD segment, WORD offset)
{
    WORD saved;
    asm volatile("movw %%ds, %w0\n\t"
                 "movw %w1, %%ds\n\t"
                 "int $0x21\n\t"
                 "movw %w0, %%ds"
                 : "=&r"(saved)
                 : "r"(segment), "a"(static_cast<WORD>(0x2500 | number)), "d"(offset)
                 : "memory");
}

WORD code_segment()
{
    WORD segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

}  // namespace

// A Ctrl-C or Ctrl-Break that came while the vectors were held was the
// run's, whether the tool stopped for it or finished first: it goes with
// the run, so DOS does not act on it a second time.
void interrupts_restore()
{
    if (!held) return;
    if (dos_break_seen || break_key_waiting()) take_break_keys();
    for (const Vector& v : vectors) set_vector(v.number, v.old_segment, v.old_offset);
    held = false;
}

}  // namespace qel::dos

using namespace qel::dos;

void interrupts_hold(void)
{
    if (held) return;
    for (Vector& v : vectors) {
        get_vector(v);
        set_vector(v.number, code_segment(), offset_of(reinterpret_cast<const void*>(v.handler)));
    }
    held = true;
}

// DOS raises INT 23h only where it checks for a break, so a Ctrl-C still
// waiting in the keyboard buffer counts as well.
BYTE interrupt_pending(void)
{
    if (!dos_break_seen && break_key_waiting()) dos_break_seen = 1;
    return dos_break_seen ? 1 : 0;
}
