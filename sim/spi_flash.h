// One SPI flash chip as the EC's engine sees it: a command per chip-select
// cycle, decoded byte by byte, executed when the chip select is released.
// The contents live in the mapped flash.bin, the registers in FlashState.
#pragma once

#include "chips.h"
#include "state.h"

#include <cstdint>

namespace qel::sim {

// The chip as this board has it: its first die with `qelboard create
// --first-die`, every busy time at its longest with --slow, and answering
// identification with its own answers or those --jedec/--rems put in their place.
ChipModel chip_as_configured(const ChipModel& chip, const BoardConfig& config);

// The status register as a 0x05 read shows it at the clock's time: while a
// write cycle runs, busy (bit 0) with the write-enable latch (bit 1), which
// the part clears only when the cycle ends; AAI (bit 6) while that mode is on.
uint8_t status_read(const FlashState& state, uint64_t clock_us);

class SpiFlash {
public:
    SpiFlash(const ChipModel& chip, FlashState& state, uint8_t* contents, const uint64_t& clock_us,
             bool stuck_busy, bool write_protect_pin)
        : chip_(chip), st_(state), mem_(contents), clock_(clock_us), stuck_busy_(stuck_busy),
          wp_pin_(write_protect_pin) {}

    void select();
    void deselect();
    // One byte exchange while selected: the byte out, the byte the chip drives.
    uint8_t exchange(uint8_t out);
    // The status register as a 0x05 read shows it now.
    uint8_t status() const { return status_read(st_, clock_); }
    bool selected() const { return st_.selected != 0; }

    static constexpr uint8_t kWel = 0x02;  // the write-enable latch

private:
    void begin(uint8_t opcode);
    uint8_t respond(uint32_t n, uint8_t out);
    void execute();
    void write_status();
    void erase(uint32_t start, uint32_t bytes, uint32_t us);
    void page_program();
    void auto_increment();
    void program_byte(uint32_t address, uint8_t value);
    bool busy() const { return clock_ < st_.busy_until; }
    bool protected_array() const { return (st_.status & chip_.protect_mask) != 0; }
    bool write_enabled() const { return (st_.status & kWel) != 0; }
    void clear_wel() { st_.status &= static_cast<uint8_t>(~kWel); }
    void finish_after(uint32_t us, bool program_or_erase);
    uint32_t mask() const { return chip_.size - 1; }
    uint32_t erase_unit(uint8_t opcode) const;

    const ChipModel& chip_;
    FlashState& st_;
    uint8_t* mem_;
    const uint64_t& clock_;
    bool stuck_busy_;
    bool wp_pin_;
};

}  // namespace qel::sim
