// The embedded controller as the host sees it: the three-port index window,
// the ISP SPI engine behind it, the watchdog and reset registers, and the
// host command ports 0x64 and 0x66.
#pragma once

#include "spi_flash.h"
#include "state.h"

#include <cstdint>

namespace qel::sim {

class Ec {
public:
    Ec(EcState& state, const BoardConfig& config, SpiFlash& flash, const uint64_t& clock_us)
        : st_(state), cfg_(config), flash_(flash), clock_(clock_us) {}

    // Ports base+1 (index high), base+2 (index low), base+3 (data): offset 1..3.
    uint8_t read_window(uint16_t offset) {
        if (offset == 1) return st_.index_high;
        if (offset == 2) return st_.index_low;
        return read_register(index());
    }
    void write_window(uint16_t offset, uint8_t value) {
        if (offset == 1) {
            st_.index_high = value;
        } else if (offset == 2) {
            st_.index_low = value;
        } else {
            write_register(index(), value);
        }
    }

    // Ports 0x64 and 0x66: a command byte in, the status byte out.
    uint8_t read_command_status(uint16_t port);
    void write_command(uint16_t port, uint8_t value);

    // True while the EC processor is held in reset (watchdog restarts applied).
    bool held_in_reset();

    static constexpr uint16_t kResetRegister = 0xFF14;
    static constexpr uint16_t kWatchdogControl = 0xFE80;
    static constexpr uint16_t kWatchdogSecond = 0xFE81;
    static constexpr uint16_t kIspDataIn = 0xFEAB;
    static constexpr uint16_t kIspDataOut = 0xFEAC;
    static constexpr uint16_t kIspControl = 0xFEAD;

private:
    uint16_t index() const { return static_cast<uint16_t>(st_.index_high << 8 | st_.index_low); }
    uint8_t read_register(uint16_t address);
    void write_register(uint16_t address, uint8_t value);
    void write_reset(uint8_t value);
    bool flash_selected() const;
    void update_chip_select();
    void apply_watchdog() {
        if (clock_ >= st_.restart_at) restart();
    }
    void restart();

    EcState& st_;
    const BoardConfig& cfg_;
    SpiFlash& flash_;
    const uint64_t& clock_;
};

}  // namespace qel::sim
