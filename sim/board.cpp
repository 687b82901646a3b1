// One run on a board: every access a tool makes lands here. The hot path is
// an 8-bit access to the EC window: two compares and a clock tick, then the
// EC; nothing allocates and nothing is looked up by name.
#include "board.h"

#include "board_files.h"
#include "ec.h"
#include "pci.h"
#include "spi_flash.h"

namespace qel::sim {

class BoardImpl {
public:
    explicit BoardImpl(std::unique_ptr<MappedBoard> files)
        : files_(std::move(files)),
          state_(files_->state()),
          run_(state_.run),
          chip_(chip_as_configured(files_->chip(), state_.config)),
          flash_(chip_, state_.flash, files_->flash(), run_.clock_us, state_.config.stuck_busy,
                 state_.config.wp),
          ec_(state_.ec, state_.config, flash_, run_.clock_us),
          pci_(state_.pci, state_.config, run_),
          window_(state_.config.window),
          ec_present_(!state_.config.no_ec) {
        run_.run_start_us = run_.clock_us;
        run_.delayed_us = 0;
        run_.stray_writes = 0;
        run_.flat = 0;
    }

    uint8_t in8(uint16_t port) {
        tick();
        // Unsigned wrap-around makes the range test one compare: with window 0xFF2C, port 0xFF2D
        // gives offset 1 and passes as 0 < 3, while the base port gives offset 0, which wraps to a
        // huge value and fails. Only offsets 1 to 3 reach the EC.
        const uint16_t offset = static_cast<uint16_t>(port - window_);
        if (offset - 1u < 3u && ec_present_) return ec_.read_window(offset);
        switch (port) {
            case 0x64:
            case 0x66: return ec_present_ ? ec_.read_command_status(port) : 0xFF;
            case 0x92: return state_.pci.port92;
            default: return 0xFF;
        }
    }

    void out8(uint16_t port, uint8_t value) {
        tick();
        // Decoded as in in8. With no EC, or on a port that nothing decodes, the value is dropped
        // but the clock tick remains.
        const uint16_t offset = static_cast<uint16_t>(port - window_);
        if (offset - 1u < 3u && ec_present_) return ec_.write_window(offset, value);
        switch (port) {
            case 0x64:
            case 0x66:
                if (ec_present_) ec_.write_command(port, value);
                return;
            case 0x92: state_.pci.port92 = value; return;
            default: return;
        }
    }

    uint32_t in32(uint16_t port) {
        tick();
        return pci_.read_port(port);
    }
    void out32(uint16_t port, uint32_t value) {
        tick();
        pci_.write_port(port, value);
    }
    uint32_t read32(uint32_t address) {
        tick();
        return pci_.read_memory(address);
    }
    void write32(uint32_t address, uint32_t value) {
        tick();
        pci_.write_memory(address, value);
    }
    void enter_flat() { run_.flat = 1; }
    void delay_ms(uint32_t ms) {
        // Widening before the multiplication keeps long delays exact: 5,000,000 ms is
        // 5,000,000,000 us, more than 32 bits hold.
        run_.clock_us += uint64_t{ms} * 1000;
        run_.delayed_us += uint64_t{ms} * 1000;
    }
    uint64_t elapsed_us() const { return run_.clock_us - run_.run_start_us; }

    const char* pci_driver(uint8_t bus, uint8_t device, uint8_t function) const {
        const BoardConfig& c = state_.config;
        const bool ohci = bus == 0 && function == 0 && (device == 0x0A || device == 0x0B) && !c.no_usb;
        // An empty driver name in the configuration means no driver. The returned pointer leads
        // into the mapped state, so it is valid only while the board is open.
        return ohci && c.ohci_driver[0] ? c.ohci_driver : nullptr;
    }
    const char* port_driver(uint16_t first, uint16_t last) const {
        const BoardConfig& c = state_.config;
        // Two inclusive ranges overlap when each starts no later than the other ends: a claim on
        // 0x60-0x64 meets a query for 0x64-0x66.
        return c.port_driver[0] && c.port_first <= last && first <= c.port_last ? c.port_driver : nullptr;
    }
    bool memory_reachable(uint32_t address) const {
        return !state_.config.ohci_claimed || pci_.controller_at(address) < 0;
    }
    bool decodes_memory(uint32_t address) const { return pci_.controller_at(address) >= 0; }

private:
    // Each bus access is one cycle of 1 us on the board's clock.
    void tick() { ++run_.clock_us; }

    std::unique_ptr<MappedBoard> files_;
    BoardState& state_;
    RunState& run_;
    const ChipModel chip_;
    SpiFlash flash_;
    Ec ec_;
    Pci pci_;
    const uint16_t window_;
    const bool ec_present_;
};

std::unique_ptr<Board> Board::open(const std::string& dir, std::string* error) {
    std::unique_ptr<MappedBoard> files = MappedBoard::open(dir, MappedBoard::Access::Run, error);
    if (!files) return nullptr;
    return std::unique_ptr<Board>(new Board(std::make_unique<BoardImpl>(std::move(files))));
}

Board::Board(std::unique_ptr<BoardImpl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete BoardImpl to delete it.
Board::~Board() = default;

uint8_t Board::in8(uint16_t port) { return impl_->in8(port); }
void Board::out8(uint16_t port, uint8_t value) { impl_->out8(port, value); }
uint32_t Board::in32(uint16_t port) { return impl_->in32(port); }
void Board::out32(uint16_t port, uint32_t value) { impl_->out32(port, value); }
uint32_t Board::read32(uint32_t address) { return impl_->read32(address); }
void Board::write32(uint32_t address, uint32_t value) { impl_->write32(address, value); }
void Board::enter_flat() { impl_->enter_flat(); }
void Board::delay_ms(uint32_t ms) { impl_->delay_ms(ms); }
uint64_t Board::elapsed_us() const { return impl_->elapsed_us(); }
const char* Board::pci_driver(uint8_t bus, uint8_t device, uint8_t function) const {
    return impl_->pci_driver(bus, device, function);
}
const char* Board::port_driver(uint16_t first, uint16_t last) const { return impl_->port_driver(first, last); }
bool Board::memory_reachable(uint32_t address) const { return impl_->memory_reachable(address); }
bool Board::decodes_memory(uint32_t address) const { return impl_->decodes_memory(address); }

}  // namespace qel::sim
