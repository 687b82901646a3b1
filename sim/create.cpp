// `qelboard create`: checks everything first, then writes the folder. The
// board exists only once state.bin is in place (written under a temporary
// name and renamed), so a create that is interrupted leaves no half board.
#include "board.h"

#include "board_files.h"
#include "ec.h"
#include "pci.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace qel::sim {
namespace {

namespace fs = std::filesystem;

// Digits is a minimum width with zero padding, not a limit: hex(0x92, 4) gives "0x0092". The
// longest result, 0x plus eight digits and the terminator, is 11 bytes and fits the buffer.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The window's three ports must not cover the command ports or port 0x92.
std::string check_window(uint16_t window) {
    // 0xFFFC is the highest base allowed, since its third port is 0xFFFF. The test comes first so
    // the sums below stay within the port range.
    if (window > 0xFFFC) return "--window " + hex(window, 4) + ": the window's ports base+1..base+3 pass 0xFFFF";
    for (uint16_t port : {0x64, 0x66, 0x92}) {
        // The subtraction is done in int, so a window above the port gives a negative number and
        // passes. Window 0x91 fails on 0x92 (difference 1). Window 0x66 passes, because the base
        // itself is not one of the three ports.
        if (port - window >= 1 && port - window <= 3)
            return "--window " + hex(window, 4) + ": the window's ports would cover port " + hex(port, 2);
    }
    return "";
}

// The bits the EC keeps for itself: the busy and select bits of the engine,
// and the reset bit, are the tools'.
std::string check_ec_bits(const BoardOptions& o) {
    if (o.isp_control & 0x1A)
        return "--isp-control " + hex(o.isp_control, 2) + ": bits 0x1A are the engine's busy and select bits";
    if (o.reset_reg & 0x01) return "--reset-reg " + hex(o.reset_reg, 2) + ": bit 0 is the reset bit (--ec-reset)";
    return "";
}

// A name as the kernel gives its drivers, so it can stand in a sysfs path.
std::string check_driver(const std::string& name) {
    // The strict less-than leaves one byte for the terminating zero of the fixed-size field that
    // initial_state fills.
    const bool ok = !name.empty() && name.size() < kDriverNameBytes &&
                    name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") ==
                        std::string::npos;
    if (!ok)
        return "--ohci-driver '" + name + "': a driver name is 1 to " + std::to_string(kDriverNameBytes - 1) +
               " letters, digits, '-' or '_'";
    return "";
}

// The kernel names port claims freely ("EC cmd", "keyboard"); printable text fits.
std::string check_port_claim(const PortClaim& claim) {
    const std::string& name = claim.name;
    bool ok = !name.empty() && name.size() < kDriverNameBytes;
    // The range is plain ASCII from space to tilde, compared directly so that the locale plays no
    // part. Once ok is false it stays false.
    for (char ch : name) ok = ok && ch >= ' ' && ch <= '~';
    if (!ok)
        return "--port-driver: a driver name is 1 to " + std::to_string(kDriverNameBytes - 1) + " printable characters";
    // First and last are both inclusive, so equal values claim a single port and pass.
    if (claim.first > claim.last)
        return "--port-driver: the range " + hex(claim.first, 4) + "-" + hex(claim.last, 4) + " ends before it starts";
    return "";
}

std::string check_status(const ChipModel& chip, uint8_t status) {
    // Bit 0x02 is the write-enable latch, which a part holds although a status write does not
    // change it. With a writable mask of 0x9C, for example, the accepted bits are 0x9E, and 0x01
    // is refused.
    const uint8_t holds = chip.writable_mask | 0x02;
    if (status & ~holds)
        return "--status " + hex(status, 2) + ": the " + chip.name + " holds only status bits " + hex(holds, 2);
    return "";
}

// The initial contents: the image padded with the fill byte.
std::string read_contents(const ChipModel& chip, const BoardOptions& options, std::vector<uint8_t>* contents) {
    // Filling the whole array first means a short image needs no padding step: the bytes past its
    // end simply keep the fill value.
    contents->assign(chip.size, options.fill);
    if (!options.image) return "";
    const std::string& path = *options.image;
    // A FIFO or a device would be read until its writer stops, which may be
    // never: only a regular file is an image.
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // A path that does not exist passes this test on purpose and is reported by the failed open
    // below.
    if (fs::exists(status) && !fs::is_regular_file(status)) return "image " + path + " is not a regular file";
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read image " + path + " (" + std::strerror(errno) + ")";
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size must be checked before the copy, which would otherwise run past the end of
    // contents.
    if (bytes.size() > chip.size)
        return "image " + path + " is " + std::to_string(bytes.size()) + " bytes, larger than the " + chip.name +
               " (" + std::to_string(chip.size) + " bytes)";
    std::copy(bytes.begin(), bytes.end(), contents->begin());  // an empty image copies nothing
    return "";
}

// Accepts a missing folder or an empty one. write_board relies on this when it cleans up, as files
// with the board's names can then only be its own.
std::string check_folder(const std::string& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return "";
    if (!fs::is_directory(dir, ec)) return dir + " exists and is not a folder";
    if (!fs::is_empty(dir, ec)) return dir + " is not empty";
    return "";
}

std::unique_ptr<BoardState> initial_state(const ChipModel& chip, const BoardOptions& o) {
    // The zeroing matters: the struct is written to disk byte for byte, and the name fields below
    // depend on it for their terminators.
    auto state = std::make_unique<BoardState>();  // all zero
    state->magic = kStateMagic;
    state->version = kStateVersion;
    state->bytes = sizeof(BoardState);
    BoardConfig& c = state->config;
    c.chip_id = chip.id;
    c.window = o.window;
    c.fill = o.fill;
    c.no_ec = o.no_ec;
    c.ec_reset = o.ec_reset;
    c.stuck_busy = o.stuck_busy;
    c.slow = o.slow;
    c.first_die = o.first_die;
    c.wp = o.wp;
    c.no_usb = o.no_usb;
    c.no_bridge = o.no_bridge;
    c.isp_busy = o.isp_busy;
    c.ibf = o.ibf;
    // Without --status the part starts with every block-protect bit set, so a tool has to
    // unprotect it first.
    c.status = o.status.value_or(chip.protect_mask);
    c.port92 = o.port92.value_or(kDefaultPort92);
    c.lpc40 = o.lpc40.value_or(kDefaultLpc40);
    c.hc = o.hc.value_or(kDefaultHcControl);
    c.bar0 = o.bar0.value_or(kDefaultBar0);
    c.bar1 = o.bar1.value_or(kDefaultBar1);
    // The flags are kept apart from the values because an override of 0 would otherwise look the
    // same as no override.
    c.jedec_set = o.jedec.has_value();
    c.rems_set = o.rems.has_value();
    const uint32_t jedec = o.jedec.value_or(0), rems = o.rems.value_or(0);
    // The three bytes are packed with the first answered byte highest: 0xC22015 is stored as C2,
    // 20, 15. The two rems bytes follow the same order.
    c.jedec[0] = static_cast<uint8_t>(jedec >> 16), c.jedec[1] = static_cast<uint8_t>(jedec >> 8);
    c.jedec[2] = static_cast<uint8_t>(jedec);
    c.rems[0] = static_cast<uint8_t>(rems >> 8), c.rems[1] = static_cast<uint8_t>(rems);
    c.class0 = o.class0.value_or(kOhciClass);
    c.class1 = o.class1.value_or(kOhciClass);
    // string::copy adds no terminator. Copying at most size - 1 bytes leaves the last byte at
    // zero.
    o.ohci_driver.value_or("").copy(c.ohci_driver, sizeof c.ohci_driver - 1);
    c.ohci_claimed = o.ohci_claimed;
    if (o.port_driver) {
        o.port_driver->name.copy(c.port_driver, sizeof c.port_driver - 1);
        c.port_first = o.port_driver->first;
        c.port_last = o.port_driver->last;
    }
    state->flash.status = c.status;
    state->ec.watchdog_on = 1;
    state->ec.restart_at = kNever;
    state->ec.regs[Ec::kIspControl] = o.isp_control;
    state->ec.regs[Ec::kResetRegister] = o.reset_reg;
    if (o.ec_reset) {
        // Must follow the assignment from reset_reg, or the bit would be lost. check_ec_bits has
        // made sure bit 0 was clear, so a reset_reg of 0x40 becomes 0x41 only through --ec-reset.
        state->ec.regs[Ec::kResetRegister] |= 0x01;
        state->ec.restart_at = 1000000;  // the watchdog runs from power-up
    }
    // Comes after the configuration is filled in, because c is handed over here.
    Pci::reset(state->pci, c,
               {.hc_revision = o.hc_revision.value_or(kDefaultHcRevision),
                .bridge_class = o.bridge_class.value_or(kDefaultBridgeClass),
                .ohci_id = o.ohci_id.value_or(kDefaultOhciId)});
    return state;
}

bool write_file(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, still shows
    // in fail(). A failed open shows there too.
    out.close();
    return !out.fail();
}

std::string write_board(const std::string& dir, const std::vector<uint8_t>& contents, const BoardState& state) {
    const fs::path folder(dir);
    std::error_code ec;
    // Remembered before anything is created, so that a failure removes the folder only if this
    // call made it.
    const bool made = !fs::exists(folder, ec);
    if (made && !fs::create_directories(folder, ec)) return "cannot create " + dir + " (" + ec.message() + ")";
    const fs::path temp = folder / (std::string(kStateFile) + ".new");
    // The && chain stops at the first failure and writes the state last, so the rename is reached
    // only with the lock and flash files complete.
    bool ok = write_file(folder / kLockFile, "", 0) && write_file(folder / kFlashFile, contents.data(), contents.size()) &&
              write_file(temp, &state, sizeof state);
    if (ok) {
        // Both names are in the same folder, so the rename stays within one file system and does
        // not turn into a copy.
        fs::rename(temp, folder / kStateFile, ec);
        ok = !ec;
    }
    if (ok) return "";
    // The message is built before the cleanup, whose own calls may change errno.
    const std::string why = "cannot write the board in " + dir + " (" + std::strerror(errno) + ")";
    // Removing a file that was never written is no error, so the cleanup need not know how far the
    // writing got.
    for (const char* name : {kLockFile, kFlashFile, kStateFile}) fs::remove(folder / name, ec);
    fs::remove(temp, ec);
    if (made) fs::remove(folder, ec);
    return why;
}

}  // namespace

// Returns an empty string on success, otherwise the message of the first check that failed.
// Nothing on disk changes before the final call.
std::string create_board(const std::string& dir, const BoardOptions& options) {
    std::string error;
    const ChipModel* found = resolve_chip(options.chip, &error);
    if (!found) return error;
    if (options.first_die && !has_first_die(*found))
        return std::string("--first-die: only ") + parts_with_a_first_die() + " has a first die that behaves " +
               "otherwise, not the " + found->name;
    // A copy, since the first die differs from the catalogue row. The checks and the initial state
    // below must use this one, not found.
    const ChipModel chip = options.first_die ? as_first_die(*found) : *found;
    if (std::string e = check_window(options.window); !e.empty()) return e;
    if (std::string e = check_ec_bits(options); !e.empty()) return e;
    if (options.ohci_claimed && !options.ohci_driver) return "--ohci-claimed needs --ohci-driver NAME";
    if (options.ohci_driver) {
        if (std::string e = check_driver(*options.ohci_driver); !e.empty()) return e;
    }
    if (options.port_driver) {
        if (std::string e = check_port_claim(*options.port_driver); !e.empty()) return e;
    }
    // Only a given status is checked; the default comes from the chip's own protect mask.
    if (options.status) {
        if (std::string e = check_status(chip, *options.status); !e.empty()) return e;
    }
    std::vector<uint8_t> contents;
    if (std::string e = read_contents(chip, options, &contents); !e.empty()) return e;
    if (std::string e = check_folder(dir); !e.empty()) return e;
    return write_board(dir, contents, *initial_state(chip, options));
}

}  // namespace qel::sim
