// Time on a DOS machine: a millisecond clock from the BIOS tick and the phase
// of PIT counter 0, delays through the BIOS topped up from that clock, and the
// time of day from DOS.
//
// The tick alone (18.2 a second, 55 ms apart) is far too coarse for the
// tools' bounds (a 50 ms page program bound would expire at the first tick),
// so the clock adds where counter 0 stands within the current tick. In mode 3,
// the BIOS's square wave, the counter runs down twice per tick and its phase
// is ambiguous; mode 2 with the same 65536 reload runs down once per tick at
// the same rate, so the tick and everything timed by it are unchanged.
#include "dos.h"

namespace qel::dos {
namespace {

constexpr DWORD kPitHz = 1193182;       // PIT input clock
constexpr DWORD kTicksPerDay = 0x1800B0; // the BIOS resets its tick at midnight
constexpr DWORD kBiosTick = 0x0040 * 16 + 0x006C;

// The BIOS tick dword at 0040:006C: linear 0x46C, within the first 64 KB,
// so a segment register loaded with 0 reaches it without the flat entry.
DWORD bios_tick() { return phys_read32(kBiosTick); }

// n / d, a 64-by-32 division without the compiler's helper library (there is
// none for this target), in two steps so that no quotient can overflow DIV.
DWORD divide(unsigned long long n, DWORD d)
{
    DWORD high = static_cast<DWORD>(n >> 32), low = static_cast<DWORD>(n), q_high, r, q;
    asm("divl %3" : "=a"(q_high), "=d"(r) : "a"(high), "rm"(d), "d"(0u));
    asm("divl %3" : "=a"(q), "=d"(r) : "a"(low), "rm"(d), "d"(r));
    (void)q_high;  // beyond 32 bits the millisecond count wraps, as a DWORD does
    return q;
}

struct Reading {
    DWORD tick;
    DWORD count;  // 1..65536
};

// The tick and the counter together: a timer interrupt waiting when the
// counter wraps gets its chance first, and a tick that moved under the read
// starts it again.
Reading read_timer()
{
    Reading reading;
    DWORD again;
    do {
        asm volatile("sti\n\tnop\n\tcli" : : : "memory");
        reading.tick = bios_tick();
        outportb(0x43, 0x00);  // latch counter 0
        BYTE low = inportb(0x40);
        BYTE high = inportb(0x40);
        reading.count = static_cast<DWORD>(low | (high << 8));
        if (reading.count == 0) reading.count = 0x10000;
        again = bios_tick();
    } while (again != reading.tick);
    asm volatile("sti" : : : "memory");
    return reading;
}

DWORD last_tick;
DWORD days;
DWORD last_ms;
unsigned long long last_pit;
DWORD unchanged_reads;

// Counter 0 moves every 838 ns, so two reads a few microseconds apart always
// differ. Every bound the tools put on a wait is a clock difference: a timer
// that stands still would let each of them wait forever, so a clock that has
// not moved for a million reads (seconds on any machine) ends the run.
void check_running(unsigned long long pit)
{
    if (pit != last_pit) {
        last_pit = pit;
        unchanged_reads = 0;
        return;
    }
    if (++unchanged_reads < 1000000) return;
    con_printf("\r\nThe PIT timer (counter 0) does not run: no wait can be bounded !!!\r\n");
    sys_exit(fail_status());
}

// Counter 0's control words for the two periodic modes: low then high byte
// of the reload, binary.
constexpr BYTE kMode2 = 0x34;
constexpr BYTE kMode3 = 0x36;

// The control word the BIOS left counter 0 with: mode 3 on most machines,
// mode 2 on others (SeaBIOS). The 8254's read-back command latches the
// counter's status byte (bit 7 the output, 6 null count, 5-4 the access, 3-1
// the mode, 0 BCD). An 8253 has no read-back, and what port 0x40 gives then
// is a count: so the status is read twice and trusted only when both agree
// and show what a BIOS's tick runs on, low-then-high access, a binary count,
// mode 2 or 3 (6 and 7 are their other codes). Anything else is taken as the
// BIOS default, mode 3.
BYTE bios_mode()
{
    BYTE status[2];
    for (BYTE& s : status) {
        outportb(0x43, 0xE2);  // read back: status only, counter 0
        s = static_cast<BYTE>(inportb(0x40) & 0x3F);
    }
    BYTE periodic = static_cast<BYTE>(status[0] >> 1 & 3);  // 2 or 3 for modes 2, 3, 6, 7
    if (status[0] != status[1] || (status[0] & 0x31) != 0x30 || periodic < 2) return kMode3;
    return periodic == 2 ? kMode2 : kMode3;
}

BYTE mode_at_start = kMode3;

void set_mode(BYTE control)
{
    outportb(0x43, control);
    outportb(0x40, 0x00);
    outportb(0x40, 0x00);  // reload 65536: the BIOS's own period
}

}  // namespace

void clock_start()
{
    mode_at_start = bios_mode();
    set_mode(kMode2);
}

// The BIOS's mode with the period start kept, so the tick and whatever
// reads the counter after the program find it as they left it.
void clock_stop() { set_mode(mode_at_start); }

}  // namespace qel::dos

using namespace qel::dos;

DWORD clock_ms(void)
{
    Reading now = read_timer();
    if (now.tick < last_tick) ++days;  // midnight
    last_tick = now.tick;
    unsigned long long pit =
        (static_cast<unsigned long long>(days) * kTicksPerDay + now.tick) * 0x10000ull +
        (0x10000u - now.count);
    check_running(pit);
    DWORD ms = divide(pit * 1000u, kPitHz);
    // A counter that wrapped in the few cycles between the window above and
    // its latch reads with the old tick, one tick early: never go back.
    if (ms < last_ms) return last_ms;
    last_ms = ms;
    return ms;
}

void delay(WORD ms)
{
    DWORD start = clock_ms();
    DWORD us = static_cast<DWORD>(ms) * 1000u;
    WORD ax = 0x8600, cx = static_cast<WORD>(us >> 16), dx = static_cast<WORD>(us);
    asm volatile("int $0x15" : "+a"(ax), "+c"(cx), "+d"(dx) : : "memory", "cc");
    while (clock_ms() - start < ms) {
    }
}

void gettime(struct time* t)
{
    Regs r;
    r.ax = 0x2C00;
    int21(r);
    t->ti_hour = static_cast<BYTE>(r.cx >> 8);
    t->ti_min = static_cast<BYTE>(r.cx);
    t->ti_sec = static_cast<BYTE>(r.dx >> 8);
    t->ti_hund = static_cast<BYTE>(r.dx);
}
