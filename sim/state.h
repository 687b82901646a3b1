// The board's state besides the flash contents: one fixed-size plain struct,
// stored as DIR/state.bin and mapped shared while a run has the board open,
// so every change is on disk the moment it is made. Every field is valid
// whatever value it holds (enums are checked where they are used, indices are
// masked), so a run killed between two stores leaves a board that opens.
//
// Boards made by earlier builds must keep opening: a new setting goes where
// those boards hold 0 (padding, a register's power-up contents) with 0 as
// its old behaviour, and the layout stays as it is (see the size check below).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::sim {

inline constexpr uint32_t kStateMagic = 0x53424C51;  // "QLBS"
inline constexpr uint32_t kStateVersion = 3;
inline constexpr uint64_t kNever = ~uint64_t{0};

// Power-up values where `qelboard create` is given none. The LPC dword has
// the port-92h selection bits (9, 10) clear and a non-zero upper half.
inline constexpr uint32_t kDefaultLpc40 = 0x00C30100;
inline constexpr uint32_t kDefaultHcControl = 0x000000BF;  // operational, periodic list enabled
inline constexpr uint32_t kDefaultBar0 = 0xFEBFF000;
inline constexpr uint32_t kDefaultBar1 = 0xFEBFE000;
inline constexpr uint8_t kDefaultPort92 = 0x00;
inline constexpr uint32_t kOhciClass = 0x0C0310;  // serial bus, USB, OHCI programming interface
inline constexpr uint32_t kDefaultHcRevision = 0x10;        // OHCI 1.0, no legacy support
inline constexpr uint32_t kDefaultBridgeClass = 0x060100;   // bridge, ISA (an LPC bridge says so)
inline constexpr uint32_t kDefaultOhciId = 0x0E165145;      // device 0x0E16 of vendor 0x5145
inline constexpr int kDriverNameBytes = 32;

// What `qelboard create` fixed; never changed by a run.
struct BoardConfig {
    uint16_t chip_id;
    uint16_t window;
    uint8_t fill;
    uint8_t no_ec, ec_reset, stuck_busy, wp, no_usb;
    uint8_t no_bridge;  // nothing at bus 0 device 7 (a byte earlier boards left 0)
    uint32_t isp_busy;
    uint32_t ibf;
    uint8_t status;       // as created
    uint8_t port92;
    // Bytes earlier boards left 0: the part's first die in place of its
    // later ones, and every busy time at its longest.
    uint8_t first_die, slow;
    uint32_t lpc40, hc, bar0, bar1;
    uint8_t jedec_set, rems_set;  // 1: the answers below replace the chip's
    uint8_t jedec[3], rems[2];    // to 0x9F, and to 0x90 with address 0
    uint32_t class0, class1;  // 24-bit class codes of the devices at 0x0A / 0x0B
    // What the platform reports of the operating system on this board: the
    // kernel driver bound to both controllers ("" for none), and whether the
    // kernel refuses memory access to their register blocks.
    char ohci_driver[kDriverNameBytes];
    uint8_t ohci_claimed;
    // A kernel driver's claim on the I/O ports port_first..port_last ("" none).
    char port_driver[kDriverNameBytes];
    uint16_t port_first, port_last;
};

// One SPI flash: its registers and the command of the current chip-select cycle.
struct FlashState {
    uint8_t status;        // non-volatile bits and the write-enable latch (bit 1)
    uint8_t selected;      // chip select asserted
    uint8_t command;       // what this cycle's opcode decoded to (SpiCommand)
    uint8_t opcode;
    uint8_t ewsr_armed;    // the last command was 0x50: a status write may follow
    uint8_t aai_active;    // SST auto-increment mode
    uint8_t aai_first;     // this cycle is the command that enters the mode
    uint8_t status_data;   // the byte of a status write
    uint32_t count;        // bytes of this cycle so far
    uint32_t address;
    uint32_t aai_address;  // where the next auto-increment byte goes
    uint64_t busy_until;   // virtual microsecond the current cycle ends
    uint8_t page[256];     // page-program buffer of this cycle
};

struct EcState {
    uint8_t regs[65536];   // the EC's register space
    uint8_t index_high, index_low;
    uint8_t data_in;       // ISP data-in: the byte of the last exchange
    uint8_t watchdog_on;
    uint32_t busy_reads;   // ISP control reads still to show busy
    uint64_t restart_at;   // virtual microsecond the watchdog restarts the EC
    uint32_t ibf_reads[2]; // status reads of ports 0x64 / 0x66 still to show IBF
    uint16_t last_command_port;  // 0: none yet
    uint8_t last_command;
};

inline constexpr int kPciFunctions = 3;  // LPC bridge, OHCI at 0x0A, OHCI at 0x0B
inline constexpr uint32_t kOhciBlock = 0x1000;

struct PciState {
    uint32_t address;                           // the 0xCF8 latch
    uint32_t config[kPciFunctions][64];
    uint32_t ohci[2][kOhciBlock / 4];           // the controllers' register blocks
    uint8_t port92;
};

// The clock, which only moves forward, and what the last run did (reset when
// a run opens the board). Each access is one microsecond on the clock, so the
// run's accesses are its time less its delays: one counter per access.
struct RunState {
    uint64_t clock_us;
    uint64_t run_start_us;
    uint64_t delayed_us;
    uint64_t stray_writes;
    uint8_t flat;
};

inline uint64_t run_accesses(const RunState& run) { return run.clock_us - run.run_start_us - run.delayed_us; }

struct BoardState {
    uint32_t magic;
    uint32_t version;
    uint32_t bytes;  // sizeof(BoardState), a guard against a layout change
    BoardConfig config;
    RunState run;
    FlashState flash;
    EcState ec;
    PciState pci;
};

// The layout every board made so far has: a change here stops them opening.
static_assert(sizeof(BoardState) == 75008 && offsetof(BoardConfig, isp_busy) == 12 &&
                  offsetof(BoardConfig, lpc40) == 24,
              "the board state's layout changed: boards made by earlier builds would not open");

}  // namespace qel::sim
