// The flash part catalogue: one row per identifier the flash tool routes on.
// A row reads like a datasheet line; where parts differ in behaviour the row
// names the behaviour (program method, status-write rule), never a vendor.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qel::sim {

enum class ProgramMethod : uint8_t {
    PageProgram,      // 0x02, 256-byte page, wraps within the page
    AutoIncrementByte,  // SST 0xAF: address in the first command, one byte per command
    AutoIncrementWord,  // SST 0xAD: address in the first command, two bytes per command
    Parallel,           // parallel part behind the EC: identification and reads only
};

enum class StatusWriteRule : uint8_t {
    WriteEnable,              // 0x01 needs the write-enable latch (0x06)
    WriteEnableOrEnableWrite, // 0x01 also accepted right after 0x50 (EWSR)
};

enum class Family : uint8_t { Eon, Amic, Nex, Spansion, Mx, Pmc, Sst, Winbond, Atmel, Stm };

struct EraseCommand {
    uint8_t opcode = 0;   // 0 ends the list
    uint32_t size = 0;    // bytes of the unit containing the address
};

struct ChipModel {
    uint16_t id;                  // manufacturer code x 256 + device code, as the tool routes
    const char* name;
    Family family;
    uint32_t size;                // bytes; a power of two
    uint8_t jedec_length;         // bytes answered after 0x9F; 0: the bus stays at FF
    uint8_t jedec[3];
    uint8_t rems[2];              // answer after 0x90 + address 0: manufacturer, device
    ProgramMethod program;
    StatusWriteRule status_write;
    uint8_t protect_mask = 0;         // block-protect bits of the status register
    uint8_t writable_mask = 0;        // status bits a status write changes
    EraseCommand erase[4] = {};        // besides 0x60/0xC7 (whole array) on every serial part
    uint32_t program_us = 0;          // typical page program (tPP), or byte/word program (tBP)
    uint32_t sector_erase_us = 0;     // typical 4 KB erase (tSE)
    uint32_t block_erase_us = 0;      // typical erase of any larger unit (tBE)
    uint32_t chip_erase_us = 0;       // typical whole-array erase (tCE)
};

// Every part needs 10 ms for a status write; no datasheet gave another figure.
inline constexpr uint32_t kStatusWriteUs = 10000;

std::span<const ChipModel> chip_models();
const ChipModel* find_chip(uint16_t id);
const char* family_name(Family family);

// Looks CHIP up as four hex digits or a unique part name (both ignoring case).
// nullptr with *error set to one line when unknown or ambiguous.
const ChipModel* resolve_chip(const std::string& chip, std::string* error);

// Time of an erase command of the given unit size.
inline uint32_t erase_time_us(const ChipModel& chip, uint32_t unit) {
    return unit == 0x1000 ? chip.sector_erase_us : chip.block_erase_us;
}

inline bool is_serial(const ChipModel& chip) { return chip.program != ProgramMethod::Parallel; }

}  // namespace qel::sim
