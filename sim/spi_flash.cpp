#include "spi_flash.h"

#include <cstring>

namespace qel::sim {
namespace {

// What the opcode of a cycle decoded to; stored in FlashState::command.
enum SpiCommand : uint8_t {
    kIgnored,  // unsupported, sent while busy, or refused in auto-increment mode
    kJedecId,
    kManufacturerId,
    kRead,
    kFastRead,
    kReadStatus,
    kWriteEnable,
    kWriteDisable,
    kEnableStatusWrite,
    kWriteStatus,
    kErase,
    kChipErase,
    kPageProgram,
    kByteProgram,     // 0x02 on SST parts: one byte
    kAutoIncrement,
};

constexpr uint8_t kBusy = 0x01;
constexpr uint8_t kAai = 0x40;

}  // namespace

ChipModel chip_as_configured(const ChipModel& chip, const BoardConfig& config) {
    ChipModel answering = config.first_die ? as_first_die(chip) : chip;
    if (config.slow) answering = at_longest_times(answering);
    if (config.jedec_set) {
        answering.jedec_length = 3;
        std::memcpy(answering.jedec, config.jedec, 3);
    }
    if (config.rems_set) std::memcpy(answering.rems, config.rems, 2);
    return answering;
}

void SpiFlash::select() {
    st_.selected = 1;
    st_.count = 0;
    st_.command = kIgnored;
}

void SpiFlash::deselect() {
    if (!st_.selected) return;
    st_.selected = 0;
    if (st_.count > 0) execute();
}

uint8_t status_read(const FlashState& state, uint64_t clock_us) {
    uint8_t value = state.status;
    if (clock_us < state.busy_until) value |= kBusy | SpiFlash::kWel;
    if (state.aai_active) value |= kAai;
    return value;
}

uint8_t SpiFlash::exchange(uint8_t out) {
    uint32_t n = st_.count++;
    if (n == 0) {
        begin(out);
        return 0xFF;
    }
    return respond(n, out);
}

uint32_t SpiFlash::erase_unit(uint8_t opcode) const {
    for (const EraseCommand& e : chip_.erase) {
        if (e.opcode != 0 && e.opcode == opcode) return e.size;
    }
    return 0;
}

// Decides at the opcode what the cycle is. A busy part answers only status
// reads; in auto-increment mode only the AAI opcode, 0x04 and 0x05 are taken;
// a parallel part answers identification and reads only.
void SpiFlash::begin(uint8_t opcode) {
    st_.opcode = opcode;
    st_.address = 0;
    st_.command = kIgnored;
    const uint8_t aai_opcode = chip_.program == ProgramMethod::AutoIncrementByte   ? 0xAF
                               : chip_.program == ProgramMethod::AutoIncrementWord ? 0xAD
                                                                                   : 0x00;
    if (busy() && opcode != 0x05) return;
    if (st_.aai_active && opcode != aai_opcode && opcode != 0x04 && opcode != 0x05) return;
    if (!is_serial(chip_) && opcode != 0x90 && opcode != 0x9F && opcode != 0x03 && opcode != 0x0B) return;
    switch (opcode) {
        case 0x9F: st_.command = chip_.jedec_length ? kJedecId : kIgnored; return;
        case 0x90: st_.command = kManufacturerId; return;
        case 0x03: st_.command = kRead; return;
        case 0x0B: st_.command = kFastRead; return;
        case 0x05: st_.command = kReadStatus; return;
        case 0x06: st_.command = kWriteEnable; return;
        case 0x04: st_.command = kWriteDisable; return;
        case 0x01: st_.command = kWriteStatus; return;
        case 0x60:
        case 0xC7: st_.command = kChipErase; return;
        case 0x50:
            st_.command = chip_.status_write == StatusWriteRule::WriteEnableOrEnableWrite ? kEnableStatusWrite
                                                                                          : kIgnored;
            return;
        case 0x02:
            st_.command = chip_.program == ProgramMethod::PageProgram ? kPageProgram : kByteProgram;
            std::memset(st_.page, 0xFF, sizeof st_.page);
            return;
        default: break;
    }
    if (opcode == aai_opcode && aai_opcode != 0) {
        st_.command = kAutoIncrement;
        st_.aai_first = !st_.aai_active;
    } else if (erase_unit(opcode) != 0) {
        st_.command = kErase;
    }
}

// Byte n (n >= 1) of the cycle. Address bytes come most significant first.
uint8_t SpiFlash::respond(uint32_t n, uint8_t out) {
    const bool address_byte = n <= 3;
    switch (st_.command) {
        case kJedecId: return n <= chip_.jedec_length ? chip_.jedec[n - 1] : 0xFF;
        case kReadStatus: return status();
        case kWriteStatus:
            if (n == 1) st_.status_data = out;
            return 0xFF;
        case kManufacturerId:
            if (address_byte) break;
            return chip_.rems[(n - 4 + (st_.address & 1)) & 1];
        case kRead:
            if (address_byte) break;
            return mem_[(st_.address + n - 4) & mask()];
        case kFastRead:
            if (address_byte) break;
            return n == 4 ? 0xFF : mem_[(st_.address + n - 5) & mask()];
        case kErase:
            if (address_byte) break;
            return 0xFF;
        case kPageProgram:
            if (address_byte) break;
            st_.page[(st_.address + n - 4) & 0xFF] = out;  // later bytes overwrite earlier ones
            return 0xFF;
        case kByteProgram:
            if (address_byte) break;
            if (n == 4) st_.status_data = out;
            return 0xFF;
        case kAutoIncrement: {
            if (st_.aai_first && address_byte) break;
            uint32_t data = st_.aai_first ? n - 4 : n - 1;
            if (data < 2) st_.page[data] = out;
            return 0xFF;
        }
        default: return 0xFF;
    }
    st_.address = (st_.address << 8 | out) & 0xFFFFFF;
    return 0xFF;
}

// The chip select went up after at least the opcode: the command takes effect.
void SpiFlash::execute() {
    const bool armed = st_.ewsr_armed;
    st_.ewsr_armed = 0;
    const uint32_t n = st_.count;
    switch (st_.command) {
        case kWriteEnable: st_.status |= kWel; return;
        case kWriteDisable:
            clear_wel();
            st_.aai_active = 0;
            return;
        case kEnableStatusWrite: st_.ewsr_armed = 1; return;
        case kWriteStatus:
            if (n >= 2 && (write_enabled() || armed)) write_status();
            return;
        case kErase:
            if (n >= 4 && write_enabled()) {
                const uint32_t unit = erase_unit(st_.opcode);
                erase(st_.address & mask() & ~(unit - 1), unit, erase_time(chip_, unit).typical_us);
            }
            return;
        case kChipErase:
            if (write_enabled()) erase(0, chip_.size, chip_.chip_erase_time.typical_us);
            return;
        case kPageProgram:
            if (n >= 5 && write_enabled()) page_program();
            return;
        case kByteProgram:
            if (n >= 5 && write_enabled()) {
                if (!protected_array()) {
                    program_byte(st_.address & mask(), st_.status_data);
                    finish_after(chip_.program_time.typical_us, true);
                }
                clear_wel();
            }
            return;
        case kAutoIncrement: auto_increment(); return;
        default: return;
    }
}

// With the write-protect pin active, a set top bit (SRWD/SRP/BPL/WPEN) locks
// the register; the write-enable latch is cleared either way.
void SpiFlash::write_status() {
    clear_wel();
    if (wp_pin_ && (st_.status & 0x80)) return;
    const uint8_t before = st_.status;
    const uint8_t keep = static_cast<uint8_t>(~chip_.writable_mask);
    st_.status = static_cast<uint8_t>((st_.status & keep) | (st_.status_data & chip_.writable_mask));
    finish_after(status_write_time(chip_, before, st_.status).typical_us, false);
}

void SpiFlash::erase(uint32_t start, uint32_t bytes, uint32_t us) {
    clear_wel();
    if (protected_array()) return;
    std::memset(mem_ + start, 0xFF, bytes);
    finish_after(us, true);
}

// Programming only clears bits: the page buffer is ANDed into the page.
void SpiFlash::page_program() {
    clear_wel();
    if (protected_array()) return;
    uint8_t* page = mem_ + (st_.address & mask() & ~0xFFu);
    for (int i = 0; i < 256; ++i) page[i] &= st_.page[i];
    finish_after(chip_.program_time.typical_us, true);
}

// SST auto-increment: the first command carries the address (even in word
// mode) and needs the write-enable latch, which stays set until 0x04; each
// later command carries data only. The part is busy tBP after each one.
void SpiFlash::auto_increment() {
    const uint32_t width = chip_.program == ProgramMethod::AutoIncrementWord ? 2 : 1;
    if (st_.aai_first) {
        if (st_.count < 4 + width || !write_enabled()) return;
        if (protected_array()) {
            clear_wel();
            return;
        }
        st_.aai_address = st_.address & mask() & ~(width - 1);
        st_.aai_active = 1;
    } else if (st_.count < 1 + width) {
        return;
    }
    for (uint32_t i = 0; i < width; ++i) program_byte(st_.aai_address + i, st_.page[i]);
    st_.aai_address += width;
    finish_after(chip_.program_time.typical_us, true);
}

// Addresses past the end of the array (an auto-increment run off the end) are dropped.
void SpiFlash::program_byte(uint32_t address, uint8_t value) {
    if (address < chip_.size) mem_[address] &= value;
}

void SpiFlash::finish_after(uint32_t us, bool program_or_erase) {
    st_.busy_until = program_or_erase && stuck_busy_ ? kNever : clock_ + us;
}

}  // namespace qel::sim
