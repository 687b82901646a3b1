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

// How long a cycle keeps the part busy: typically, and at the longest. A
// maximum of 0 stands for three times typical, where no maximum is known.
struct BusyTime {
    uint32_t typical_us = 0;
    uint32_t max_us = 0;
    constexpr BusyTime(uint32_t typical = 0, uint32_t maximum = 0) : typical_us(typical), max_us(maximum) {}
    constexpr uint32_t longest_us() const { return max_us ? max_us : 3 * typical_us; }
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
    BusyTime program_time = {};       // page program (tPP), or byte/word program (tBP)
    BusyTime sector_erase_time = {};  // 4 KB erase (tSE)
    BusyTime block_erase_time = {};   // erase of any larger unit (tBE)
    BusyTime chip_erase_time = {};    // whole-array erase (tCE)
    BusyTime status_write_time = {};  // status write (tW)
    BusyTime protect_write_time = {}; // status write that changes a protect bit; 0: as any other
};

std::span<const ChipModel> chip_models();
const ChipModel* find_chip(uint16_t id);
const char* family_name(Family family);

// Looks CHIP up as four hex digits or a unique part name (both ignoring case).
// nullptr with *error set to one line when unknown or ambiguous.
const ChipModel* resolve_chip(const std::string& chip, std::string* error);

// Busy time of an erase command of the given unit size.
inline const BusyTime& erase_time(const ChipModel& chip, uint32_t unit) {
    return unit == 0x1000 ? chip.sector_erase_time : chip.block_erase_time;
}

// Busy time of a status write taking the register from before to after:
// longer on the parts that take longer to change their protect bits.
inline const BusyTime& status_write_time(const ChipModel& chip, uint8_t before, uint8_t after) {
    const bool protect_changes = ((before ^ after) & chip.protect_mask) != 0;
    return protect_changes && chip.protect_write_time.typical_us ? chip.protect_write_time : chip.status_write_time;
}

// A part's first die, where it answers identification as the later dies do
// but erases and protects otherwise.
struct FirstDie {
    uint16_t id;            // the part it is a die of
    EraseCommand erase[4];  // in place of the part's
    uint8_t missing_bits;   // status bits the die does not hold: they stay 0
};

// Whether chip has such a first die; the parts that have one, as
// "C215 (MX25L1605)".
bool has_first_die(const ChipModel& chip);
std::string parts_with_a_first_die();

// The chip as its first die is (as it is, for a part without one), and the
// chip taking every cycle's longest time, so that a tool meets the slowest
// part it may be given.
ChipModel as_first_die(const ChipModel& chip);
ChipModel at_longest_times(const ChipModel& chip);

inline bool is_serial(const ChipModel& chip) { return chip.program != ProgramMethod::Parallel; }

}  // namespace qel::sim
