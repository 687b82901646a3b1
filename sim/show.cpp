// `qelboard show` and `qelboard chips`: the board's state and the catalogue
// as text. Hex values are upper case with 0x.
#include "board.h"

#include "board_files.h"
#include "ec.h"
#include "pci.h"
#include "spi_flash.h"

#include <cstdio>

namespace qel::sim {
namespace {

// The width counts digits only, not the 0x, and a longer value is never cut: hex(0x2, 2) gives
// "0x02", hex(0x1234, 2) gives "0x1234".
std::string hex(uint64_t value, int digits = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string bytes_hex(const uint8_t* bytes, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += hex(bytes[i], 2).substr(2);
    return text;
}

class Lines {
public:
    void add(const char* key, const std::string& value) { text_ += std::string(key) + "=" + value + "\n"; }
    // Plain numbers come out in decimal; register values go through hex() first and so take the
    // string overload.
    void add(const char* key, uint64_t value) { add(key, std::to_string(value)); }
    void flag(const char* key, bool value) { add(key, value ? "1" : "0"); }
    std::string text() const { return text_; }

private:
    std::string text_;
};

// A status read as the chip would answer it now, without running anything.
uint8_t shown_status(const ChipModel& chip, const BoardState& s) {
    return is_serial(chip) ? status_read(s.flash, s.run.clock_us) : 0x00;
}

// Gives the answer of Ec::held_in_reset without applying a due restart, which would clear bit 0 in
// the state. The reset_reg line can therefore still show bit 0 set while ec_reset is 0. A clock
// equal to restart_at already counts as restarted, and kNever keeps the hold indefinitely.
bool ec_held(const BoardState& s) {
    return (s.ec.regs[Ec::kResetRegister] & 1) && s.run.clock_us < s.ec.restart_at;
}

// Port 0 marks that no command was written yet; byte 0xD1 sent to port 0x64 shows as "0x64:D1".
std::string last_command(const EcState& ec) {
    if (ec.last_command_port == 0) return "none";
    return hex(ec.last_command_port, 2) + ":" + hex(ec.last_command, 2).substr(2);
}

// Pci::reset fills the register blocks even on a board with no_usb, so that flag has to be tested
// here. The offset is in bytes: 0 is HcRevision, 4 is HcControl.
std::string ohci_value(const BoardState& s, int controller, uint32_t offset) {
    return s.config.no_usb ? "none" : hex(Pci::ohci_register(s.pci, controller, offset), 8);
}

void add_state(Lines& out, const ChipModel& chip, const BoardState& s) {
    out.add("chip", chip.name);
    out.add("id", hex(chip.id, 4).substr(2));
    out.add("size", hex(chip.size));
    out.add("status", hex(shown_status(chip, s), 2));
    out.add("window", hex(s.config.window, 4));
    out.flag("ec_reset", ec_held(s));
    out.add("watchdog", s.ec.watchdog_on ? "on" : "off");
    out.add("lpc40", s.config.no_bridge ? "none" : hex(s.pci.config[0][0x40 / 4], 8));
    out.add("hc0", ohci_value(s, 0, 4));
    out.add("hc1", ohci_value(s, 1, 4));
    out.add("port92", hex(s.pci.port92, 2));
    // Accesses leave out the delays that elapsed_us includes: 4000 us elapsed with 3500 us delayed
    // means 500 accesses.
    out.add("accesses", run_accesses(s.run));
    out.add("elapsed_us", s.run.clock_us - s.run.run_start_us);
    out.add("stray_writes", s.run.stray_writes);
    out.add("last_command", last_command(s.ec));
    out.flag("flat", s.run.flat);
    // The stored latch, not the one a status read shows: during an erase the latch is already
    // cleared, so wel is 0 while status has bits 0 and 1 set.
    out.flag("wel", s.flash.status & 0x02);
    out.flag("aai", s.flash.aai_active);
    out.flag("chip_select", s.flash.selected);
    out.add("isp_control", hex(s.ec.regs[Ec::kIspControl], 2));
    out.add("reset_reg", hex(s.ec.regs[Ec::kResetRegister], 2));
    // Identification needs the configured chip, since a first-die board or replaced answers can
    // differ from the catalogue entry.
    const ChipModel answering = chip_as_configured(chip, s.config);
    out.add("jedec", answering.jedec_length ? bytes_hex(answering.jedec, 3) : "none");
    out.add("rems", bytes_hex(answering.rems, 2));
    // Read from configuration space rather than BoardConfig, because a run can rewrite the BARs.
    out.add("bar0", hex(s.pci.config[1][0x10 / 4], 8));
    out.add("bar1", hex(s.pci.config[2][0x10 / 4], 8));
    // The class code is the upper 24 bits, above the revision byte: 0x0C031000 shows as 0x0C0310.
    out.add("class0", s.config.no_usb ? "none" : hex(s.pci.config[1][0x08 / 4] >> 8, 6));
    out.add("class1", s.config.no_usb ? "none" : hex(s.pci.config[2][0x08 / 4] >> 8, 6));
    out.add("hc_revision", ohci_value(s, 0, 0));
    out.add("ohci_id", s.config.no_usb ? "none" : hex(s.pci.config[1][0], 8));
    out.add("bridge_class", s.config.no_bridge ? "none" : hex(s.pci.config[0][0x08 / 4] >> 8, 6));
}

void add_options(Lines& out, const BoardConfig& c) {
    out.add("fill", hex(c.fill, 2));
    out.add("isp_busy", c.isp_busy);
    out.add("ibf", c.ibf);
    out.flag("no_ec", c.no_ec);
    out.flag("stuck_busy", c.stuck_busy);
    out.flag("slow", c.slow);
    out.flag("first_die", c.first_die);
    out.flag("wp", c.wp);
    out.flag("no_usb", c.no_usb);
    out.flag("no_bridge", c.no_bridge);
    out.add("ohci_driver", c.ohci_driver[0] ? c.ohci_driver : "none");
    out.flag("ohci_claimed", c.ohci_claimed);
    out.add("port_driver", c.port_driver[0] ? hex(c.port_first, 4) + "-" + hex(c.port_last, 4) + ":" + c.port_driver
                                            : std::string("none"));
}

// Opcode 0 ends the table. Entries 0x20 of 4096 bytes and 0xD8 of 65536 give "20:4K D8:64K chip";
// a part that is not serial gets "-".
std::string erase_list(const ChipModel& chip) {
    std::string text;
    for (const EraseCommand& e : chip.erase) {
        if (e.opcode == 0) break;
        text += hex(e.opcode, 2).substr(2) + ":" + std::to_string(e.size / 1024) + "K ";
    }
    return is_serial(chip) ? text + "chip" : "-";
}

// Returns 0 when the chip has no erase command, which list_chips prints as "-".
uint32_t smallest_unit(const ChipModel& chip) {
    uint32_t unit = 0;
    for (const EraseCommand& e : chip.erase) {
        if (e.opcode != 0 && (unit == 0 || e.size < unit)) unit = e.size;
    }
    return unit;
}

}  // namespace

std::optional<std::string> show_board(const std::string& dir, std::string* error) {
    std::unique_ptr<MappedBoard> board = MappedBoard::open(dir, MappedBoard::Access::Look, error);
    if (!board) return std::nullopt;
    Lines out;
    add_state(out, board->chip(), board->state());
    add_options(out, board->state().config);
    return out.text();
}

// One line per model: identifier, part, size, smallest erase unit, family,
// program method, erase commands.
std::string list_chips() {
    // Indexed by the numeric value of ProgramMethod, so the order here must follow that enum.
    static const char* const methods[] = {"page", "AAI-byte", "AAI-word", "parallel"};
    std::string text;
    for (const ChipModel& chip : chip_models()) {
        const uint32_t unit = smallest_unit(chip);
        // snprintf cuts a longer line at 159 characters, which would also drop its newline.
        char line[160];
        std::snprintf(line, sizeof line, "%04X  %-14s %-9s %-5s %-9s %-9s %s\n", chip.id, chip.name,
                      hex(chip.size).c_str(), unit ? (std::to_string(unit / 1024) + "K").c_str() : "-",
                      family_name(chip.family), methods[static_cast<int>(chip.program)],
                      erase_list(chip).c_str());
        text += line;
    }
    return text;
}

}  // namespace qel::sim
