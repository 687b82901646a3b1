#include "ec.h"

namespace qel::sim {
namespace {

constexpr uint8_t kIspBusy = 0x02;
constexpr uint8_t kIspSelect = 0x18;  // both bits: the engine drives the chip select
constexpr uint8_t kResetBit = 0x01;
constexpr uint8_t kInputBufferFull = 0x02;
constexpr uint64_t kWatchdogUs = 1000000;

int command_port_slot(uint16_t port) { return port == 0x66 ? 1 : 0; }

}  // namespace

// While the EC processor runs, its firmware owns the SPI bus: the engine's
// exchanges never reach the chip and data-in reads FF.
uint8_t Ec::read_register(uint16_t address) {
    switch (address) {
        case kIspDataIn: return held_in_reset() ? st_.data_in : 0xFF;
        case kIspControl: {
            uint8_t value = st_.regs[kIspControl] & static_cast<uint8_t>(~kIspBusy);
            if (st_.busy_reads > 0) {
                --st_.busy_reads;
                value |= kIspBusy;
            }
            return value;
        }
        case kResetRegister: apply_watchdog(); return st_.regs[kResetRegister];
        default: return st_.regs[address];
    }
}

void Ec::write_register(uint16_t address, uint8_t value) {
    switch (address) {
        case kIspDataIn: return;  // read-only
        case kIspDataOut:
            st_.regs[address] = value;
            st_.busy_reads = cfg_.isp_busy;
            apply_watchdog();
            st_.data_in = flash_selected() ? flash_.exchange(value) : 0xFF;
            return;
        case kIspControl:
            st_.regs[address] = value & static_cast<uint8_t>(~kIspBusy);
            apply_watchdog();
            update_chip_select();
            return;
        case kWatchdogControl:
            st_.regs[address] = value;
            if (value == 0x48 && st_.regs[kWatchdogSecond] == 0x03) {
                st_.watchdog_on = 0;
                st_.restart_at = kNever;
            }
            return;
        case kResetRegister: write_reset(value); return;
        default: st_.regs[address] = value; return;
    }
}

// Setting bit 0 holds the processor in reset; unless the watchdog has been
// stopped, it restarts the EC one second later.
void Ec::write_reset(uint8_t value) {
    apply_watchdog();
    const bool was_held = st_.regs[kResetRegister] & kResetBit;
    st_.regs[kResetRegister] = value;
    if (!(value & kResetBit)) {
        st_.restart_at = kNever;
    } else if (!was_held) {
        st_.restart_at = st_.watchdog_on ? clock_ + kWatchdogUs : kNever;
    }
    update_chip_select();
}

void Ec::restart() {
    st_.regs[kResetRegister] &= static_cast<uint8_t>(~kResetBit);
    st_.restart_at = kNever;
    update_chip_select();
}

bool Ec::held_in_reset() {
    apply_watchdog();
    return st_.regs[kResetRegister] & kResetBit;
}

bool Ec::flash_selected() const {
    return (st_.regs[kResetRegister] & kResetBit) && (st_.regs[kIspControl] & kIspSelect) == kIspSelect;
}

// The chip sees its select only while the EC is held and both bits are set.
void Ec::update_chip_select() {
    if (flash_selected()) {
        if (!flash_.selected()) flash_.select();
    } else {
        flash_.deselect();
    }
}

uint8_t Ec::read_command_status(uint16_t port) {
    uint32_t& pending = st_.ibf_reads[command_port_slot(port)];
    if (pending == 0) return 0x00;
    --pending;
    return kInputBufferFull;
}

void Ec::write_command(uint16_t port, uint8_t value) {
    st_.ibf_reads[command_port_slot(port)] = cfg_.ibf;
    st_.last_command_port = port;
    st_.last_command = value;
}

}  // namespace qel::sim
