// The BIOS keyboard buffer: the ring of key words in the BIOS data area
// (head and tail at 0040:001A and 001C, bounds at 0040:0080 and 0082, 15
// keys), where the BIOS's keyboard handler stores Ctrl-C as its key (2E03)
// and Ctrl-Break as 0000, setting bit 7 of 0040:0071 for the latter. DOS
// reads them when it next checks for a break: one left there when the
// program exits is a second Ctrl-C (ERRORLEVEL 3 in place of the program's
// status, "Terminate batch job?"), so a program that took Ctrl-C itself
// must take them out.
#include "machine.h"

namespace qel::dosemu {
namespace {

constexpr uint32_t kHead = 0x41A, kTail = 0x41C, kStart = 0x480, kEnd = 0x482;
constexpr uint32_t kBreakFlag = 0x471;  // bit 7: Ctrl-Break pressed
constexpr uint16_t kRingStart = 0x1E, kRingEnd = 0x3E;
constexpr uint16_t kCtrlC = 0x2E03, kCtrlBreak = 0x0000;

uint16_t word_at(Machine& m, uint32_t at) { return static_cast<uint16_t>(m.page0[at] | m.page0[at + 1] << 8); }

void set_word(Machine& m, uint32_t at, uint16_t value) {
    m.page0[at] = value & 0xFF;
    m.page0[at + 1] = value >> 8;
}

uint16_t next(uint16_t at) { return at + 2 == kRingEnd ? kRingStart : static_cast<uint16_t>(at + 2); }

}  // namespace

void keyboard_start(Machine& m) {
    for (uint32_t at : {kHead, kTail, kStart}) set_word(m, at, kRingStart);
    set_word(m, kEnd, kRingEnd);
}

// A full buffer drops the key, as the BIOS does (with a beep).
void keyboard_press_break(Machine& m, bool ctrl_break) {
    uint16_t tail = word_at(m, kTail);
    if (next(tail) != word_at(m, kHead)) {
        set_word(m, 0x400 + tail, ctrl_break ? kCtrlBreak : kCtrlC);
        set_word(m, kTail, next(tail));
    }
    if (ctrl_break) m.page0[kBreakFlag] |= 0x80;
}

bool keyboard_free_of_breaks(Machine& m) {
    uint16_t head = word_at(m, kHead), tail = word_at(m, kTail);
    bool ring_sound = head >= kRingStart && head < kRingEnd && tail >= kRingStart && tail < kRingEnd &&
                      ((head | tail) & 1) == 0 && word_at(m, kStart) == kRingStart && word_at(m, kEnd) == kRingEnd;
    if (!ring_sound) {
        stop(m, "the BIOS keyboard buffer's pointers were left broken (head " + hex(head, 4) + ", tail " +
                    hex(tail, 4) + ")");
        return false;
    }
    for (uint16_t at = head; at != tail; at = next(at)) {
        uint16_t key = word_at(m, 0x400 + at);
        if ((key & 0xFF) == 0x03 || key == kCtrlBreak) {
            stop(m, "a " + std::string(key == kCtrlBreak ? "Ctrl-Break" : "Ctrl-C") + " key (" + hex(key, 4) +
                        ") was left in the BIOS keyboard buffer: DOS takes it as a second one after the exit");
            return false;
        }
    }
    if (m.page0[kBreakFlag] & 0x80) {
        stop(m, "the BIOS's Ctrl-Break flag (0040:0071 bit 7) was left set: DOS takes it as a second "
                "Ctrl-Break after the exit");
        return false;
    }
    return true;
}

}  // namespace qel::dosemu
