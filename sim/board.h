// The virtual board: one machine's EC, SPI flash, PCI bus, OHCI controllers and
// port 0x92, stored in a folder between runs. The platform's board backend
// sends every access of a tool here; qelboard makes and shows boards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qel::sim {

// A kernel driver's claim on a range of I/O ports.
struct PortClaim {
    uint16_t first = 0, last = 0;
    std::string name;
};

// What `qelboard create` takes. Unset optionals take the board's defaults.
struct BoardOptions {
    std::string chip;                 // identifier ("DA13") or unique part name ("W25X40")
    uint16_t window = 0xFF2C;         // base port of the EC index window
    uint8_t fill = 0xFF;              // initial value of every flash byte
    std::optional<std::string> image; // initial flash contents, padded with fill
    std::optional<uint8_t> status;    // initial status register; default: all protect bits set
    uint32_t isp_busy = 0;            // busy reads of the ISP control register after each byte
    uint32_t ibf = 1;                 // input-buffer-full reads after each command byte
    bool no_ec = false;               // nothing answers at the window
    bool ec_reset = false;            // EC starts held in reset
    bool stuck_busy = false;          // flash never finishes a program or erase
    bool slow = false;                // every flash cycle takes its longest time
    bool first_die = false;           // the part's first die (C215: 0x20 erases 64 KB, no BP3)
    bool wp = false;                  // write-protect pin held active
    std::optional<uint32_t> lpc40;    // LPC bridge dword at bus 0 dev 7 reg 0x40
    std::optional<uint32_t> hc;       // initial HcControl of both OHCI controllers
    std::optional<uint8_t> port92;    // initial value of port 0x92
    std::optional<uint32_t> bar0;     // BAR0 of the OHCI controller at device 0x0A
    std::optional<uint32_t> bar1;     // BAR0 of the OHCI controller at device 0x0B
    bool no_usb = false;              // no OHCI controllers at devices 0x0A and 0x0B
    std::optional<uint32_t> hc_revision;   // HcRevision of both controllers; default OHCI 1.0
    std::optional<uint32_t> ohci_id;       // vendor/device dword (device above) of both controllers
    std::optional<uint32_t> bridge_class;  // class code of bus 0 device 7; default ISA/LPC bridge
    bool no_bridge = false;           // nothing at bus 0 device 7
    uint8_t isp_control = 0;          // bits of the ISP control register the EC keeps for itself
    uint8_t reset_reg = 0;            // the other bits of the EC reset register (bit 0 is --ec-reset)
    std::optional<uint32_t> jedec;    // answer to 0x9F (3 bytes), overriding the chip's
    std::optional<uint16_t> rems;     // answer to 0x90 (manufacturer, device), overriding the chip's
    std::optional<uint32_t> class0;   // class code of the device at 0x0A; default USB OHCI
    std::optional<uint32_t> class1;   // class code of the device at 0x0B; default USB OHCI
    std::optional<std::string> ohci_driver; // kernel driver reported bound to both controllers
    bool ohci_claimed = false;        // memory access to their register blocks is refused
    std::optional<PortClaim> port_driver;  // a kernel driver reported on I/O ports
};

// Makes a new board in dir (new or empty). Returns an empty string on success,
// otherwise the one line saying what is wrong; nothing is then written.
std::string create_board(const std::string& dir, const BoardOptions& options);

// The `key=value` lines of `qelboard show`, or std::nullopt with *error set.
std::optional<std::string> show_board(const std::string& dir, std::string* error);

// The `qelboard chips` listing: one line per chip model.
std::string list_chips();

class BoardImpl;

// One run on a board: opened (and locked) by a tool's first hardware access,
// closed at its exit. State is kept current on disk as it changes, so a run
// that is killed midway leaves a board that opens again.
class Board {
public:
    // Opens and locks the board in dir; nullptr with *error set to one line
    // (missing or damaged board, board in use by another run).
    static std::unique_ptr<Board> open(const std::string& dir, std::string* error);
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint32_t in32(uint16_t port);
    void out32(uint16_t port, uint32_t value);
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);
    void enter_flat();
    void delay_ms(uint32_t ms);

    // What the operating system holds, as the board presents it: the kernel
    // driver bound to a PCI function (nullptr for none), and whether one
    // 32-bit access at address may be made. Neither is a bus access.
    const char* pci_driver(uint8_t bus, uint8_t device, uint8_t function) const;
    const char* port_driver(uint16_t first, uint16_t last) const;  // a claim on one of first..last
    bool memory_reachable(uint32_t address) const;
    // Whether something of the board answers at a physical address (an OHCI
    // register block), so that a machine placing memory of its own beside
    // the board knows where the board's devices sit. Not a bus access.
    bool decodes_memory(uint32_t address) const;

    // Virtual time elapsed since this run opened the board, in microseconds.
    uint64_t elapsed_us() const;

private:
    explicit Board(std::unique_ptr<BoardImpl> impl);
    std::unique_ptr<BoardImpl> impl_;
};

}  // namespace qel::sim
