// PIT counter 0 as the program sees it: counting down from 65536 once per
// BIOS tick on the board's clock, in the periodic mode the BIOS set (2 or
// 3) until the program sets another, with the latch command and the 8254's
// read-back of the counter's status. Nothing else of the PIT is served, and
// a program must leave counter 0 in the BIOS's mode, as every program after
// it and the BIOS's own tick expect it.
#include "machine.h"

#include "platform.h"

namespace qel::dosemu {
namespace {

constexpr uint64_t kPitHz = 1193182;
constexpr uint8_t kLatch = 0x00;
constexpr uint8_t kReadBackStatus = 0xE2;  // read back the status of counter 0 only
constexpr uint8_t kMode2 = 0x34, kMode3 = 0x36;  // low then high byte, binary

// The PIT input clock's count since the board's run began: the smallest
// count whose milliseconds, rounded down, are the board's clock_ms.
uint64_t pit_now() { return (static_cast<uint64_t>(clock_ms()) * kPitHz + 999) / 1000; }

// Counter 0 counts down from 65536 once per tick; 0 stands for 65536.
uint16_t pit_count() { return static_cast<uint16_t>(65536 - pit_now() % 65536); }

// Output, access (low then high byte), mode, binary. The output line is
// not modelled and reads high; the count is not read for the status, so
// reading it opens no board (a run that touches nothing leaves it closed).
uint8_t status_byte(const PitCounter& pit) { return static_cast<uint8_t>(0x80 | 0x30 | pit.mode << 1); }

}  // namespace

uint32_t bios_tick_now() { return static_cast<uint32_t>(pit_now() / 65536); }

uint32_t pit_in(Machine& m, uint32_t port) {
    PitCounter& pit = m.pit;
    if (port != 0x40) {
        stop(m, "a read of PIT port " + hex(port, 4) + " is not served");
        return 0xFF;
    }
    if (pit.status_latched) {
        pit.status_latched = false;
        return pit.status;
    }
    if (!pit.latched) pit.latch = pit_count();
    uint8_t value = pit.high_next ? pit.latch >> 8 : pit.latch & 0xFF;
    if (pit.high_next) pit.latched = false;
    pit.high_next = !pit.high_next;
    return value;
}

void pit_out(Machine& m, uint32_t port, uint32_t value) {
    PitCounter& pit = m.pit;
    if (port == 0x40 && value == 0) return;  // a reload byte of 65536, the BIOS's period
    if (port == 0x43 && (value == kMode2 || value == kMode3)) {
        pit.mode = value == kMode2 ? 2 : 3;
        pit.latched = pit.high_next = pit.status_latched = false;
        return;
    }
    if (port == 0x43 && value == kLatch) {
        pit.latch = pit_count();
        pit.latched = true;
        pit.high_next = false;
        return;
    }
    if (port == 0x43 && value == kReadBackStatus) {
        // An 8253 takes it as a command for a counter it does not have.
        if (!m.options.pit_read_back) return;
        pit.status = status_byte(pit);
        pit.status_latched = true;
        return;
    }
    stop(m, "PIT write " + hex(value & 0xFF, 2) + " to port " + hex(port, 4) + " is not served");
}

bool pit_as_the_bios_left_it(Machine& m) {
    if (m.pit.mode == m.options.pit_mode) return true;
    stop(m, "PIT counter 0 was left in mode " + std::to_string(m.pit.mode) + "; the BIOS had set mode " +
                std::to_string(m.options.pit_mode));
    return false;
}

}  // namespace qel::dosemu
