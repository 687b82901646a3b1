// What a Ctrl-C or Ctrl-Break leaves in the BIOS keyboard buffer. The BIOS
// stores Ctrl-C as its key (ASCII 03) and Ctrl-Break as the word 0000 after
// calling INT 1Bh, and sets bit 7 of 0040:0071 on Ctrl-Break. DOS looks at
// them only when it checks for a break (on console input and output, or on
// every call with BREAK ON), so a tool whose output goes to a file may never
// hear of a Ctrl-C; and a key the tool acted on and left there is found
// again once the tool has exited: DOS takes it as a break of its own
// (ERRORLEVEL 3 in place of the tool's status, "Terminate batch job?" in a
// batch). So the tool looks for the keys itself, and takes them out before
// it exits.
#include "dos.h"

namespace qel::dos {
namespace {

// The buffer is a ring of key words in the BIOS data area (segment 40h):
// head and tail at 1Ah and 1Ch, its bounds at 80h and 82h (every AT BIOS).
constexpr WORD kBda = 0x40;
constexpr WORD kHead = 0x1A;
constexpr WORD kTail = 0x1C;
constexpr WORD kStart = 0x80;
constexpr WORD kEnd = 0x82;
constexpr WORD kBreakFlagWord = 0x70;  // its high byte at 71h: bit 7, Ctrl-Break pressed
constexpr WORD kBreakFlag = 0x8000;

struct Ring {
    WORD start, end, head, tail;
};

// False when the pointers do not make a ring (no buffer where the BIOS
// keeps one): nothing is read from or written to it then.
bool read_ring(Ring& r)
{
    r = {far_read16(kBda, kStart), far_read16(kBda, kEnd), far_read16(kBda, kHead), far_read16(kBda, kTail)};
    bool even = ((r.start | r.end | r.head | r.tail) & 1) == 0;
    return even && r.start < r.end && r.head >= r.start && r.head < r.end && r.tail >= r.start &&
           r.tail < r.end;
}

WORD next(const Ring& r, WORD at) { return at + 2 == r.end ? r.start : static_cast<WORD>(at + 2); }

// Ctrl-C is ASCII 03 whatever its scan code (Alt and keypad 3 give 0003).
bool is_break(WORD key) { return (key & 0xFF) == 0x03 || key == 0x0000; }

}  // namespace

bool break_key_waiting()
{
    Ring r;
    if (!read_ring(r)) return false;
    for (WORD at = r.head; at != r.tail; at = next(r, at))
        if (is_break(far_read16(kBda, at))) return true;
    return false;
}

// With interrupts off, so that the keyboard handler stores no key while the
// ring is rewritten: the keys that stay move up behind the head in their
// order, and the tail follows them.
void take_break_keys()
{
    asm volatile("cli" : : : "memory");
    Ring r;
    if (read_ring(r)) {
        WORD kept = r.head;
        for (WORD at = r.head; at != r.tail; at = next(r, at)) {
            WORD key = far_read16(kBda, at);
            if (is_break(key)) continue;
            far_write16(kBda, kept, key);
            kept = next(r, kept);
        }
        far_write16(kBda, kTail, kept);
    }
    far_write16(kBda, kBreakFlagWord, static_cast<WORD>(far_read16(kBda, kBreakFlagWord) & ~kBreakFlag));
    asm volatile("sti" : : : "memory");
}

}  // namespace qel::dos
