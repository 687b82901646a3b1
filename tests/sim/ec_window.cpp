/*
 * Drives an EC and the SPI flash behind it through port I/O, and creates the board folder those
 * port accesses reach. Flash commands are layered: command frames a chip-select cycle around
 * exchange, which moves one byte with indexed register reads and writes. BoardRun has to exist
 * before any port access, since it points QEL_BOARD at its folder.
 */
#include "ec_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace simtest {

namespace {
constexpr uint16_t kIspDataIn = 0xFEAB;
constexpr uint16_t kIspDataOut = 0xFEAC;
constexpr uint16_t kIspControl = 0xFEAD;
constexpr uint16_t kReset = 0xFF14;
}  // namespace

// The index goes out high byte first: 0xFEAB puts 0xFE at base + 1 and 0xAB at base + 2, then the
// data moves through base + 3.
uint8_t EcWindow::read(uint16_t reg) {
    outportb(base_ + 1, static_cast<BYTE>(reg >> 8));
    outportb(base_ + 2, static_cast<BYTE>(reg));
    return inportb(base_ + 3);
}

void EcWindow::write(uint16_t reg, uint8_t value) {
    outportb(base_ + 1, static_cast<BYTE>(reg >> 8));
    outportb(base_ + 2, static_cast<BYTE>(reg));
    outportb(base_ + 3, value);
}

void EcWindow::stop_watchdog() {
    write(0xFE81, 0x03);
    write(0xFE80, 0x48);
}

void EcWindow::hold_in_reset() { write(kReset, read(kReset) | 0x01); }
void EcWindow::let_run() { write(kReset, read(kReset) & 0xFE); }

void EcWindow::select() { write(kIspControl, read(kIspControl) | 0x18); }
void EcWindow::deselect() { write(kIspControl, read(kIspControl) & 0xE7); }

uint8_t EcWindow::exchange(uint8_t out) {
    write(kIspDataOut, out);
    for (int polls = 0; read(kIspControl) & 0x02; ++polls) {
        if (polls > 100000) {
            // This records a failure without stopping the test, so the data-in register is still
            // read and returned.
            ADD_FAILURE() << "engine busy without end";
            break;
        }
    }
    return read(kIspDataIn);
}

Bytes EcWindow::command(const Bytes& out, size_t answers) {
    select();
    // Bytes clocked in while the command goes out are dropped, so the result holds just the
    // answers.
    for (uint8_t b : out) exchange(b);
    Bytes in;
    for (size_t i = 0; i < answers; ++i) in.push_back(exchange(0x00));
    deselect();
    return in;
}

uint8_t EcWindow::status() { return command({0x05}, 1)[0]; }

void EcWindow::wait_ready() {
    for (int polls = 0; status() & 0x01; ++polls) {
        if (polls > 100000) {
            ADD_FAILURE() << "flash busy without end";
            return;
        }
        delay(1);
    }
}

Bytes EcWindow::read_flash(uint32_t address, size_t count) {
    return command({0x03, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                    static_cast<uint8_t>(address)},
                   count);
}

BoardRun::BoardRun(const std::string& chip, qel::sim::BoardOptions options) : dir_(tmp_ / "board") {
    options.chip = chip;
    EXPECT_EQ(qel::sim::create_board(dir_, options), "");
    platform_close();  // the next access opens this board
    setenv("QEL_BOARD", dir_.c_str(), 1);
}

// The backend closes here while tmp_ still exists, as members are destroyed after this body.
BoardRun::~BoardRun() {
    platform_close();
    unsetenv("QEL_BOARD");
}

std::map<std::string, std::string> parse_show(const std::string& text) {
    std::map<std::string, std::string> keys;
    for (const auto& line : qeltest::lines(text)) {
        auto eq = line.find('=');
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c"; a repeated key
        // keeps its last value.
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::map<std::string, std::string> BoardRun::show() const {
    platform_close();
    std::string error;
    auto text = qel::sim::show_board(dir_, &error);
    EXPECT_TRUE(text) << error;
    return parse_show(text.value_or(""));
}

// board is declared before ec and so is built first; the port writes below need its QEL_BOARD.
HeldBoard::HeldBoard(const std::string& chip, qel::sim::BoardOptions options) : board(chip, std::move(options)) {
    ec.stop_watchdog();
    ec.hold_in_reset();
}

}  // namespace simtest
