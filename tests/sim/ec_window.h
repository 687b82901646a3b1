// Test helpers that drive a board the way the flash tool does: through the
// platform's port functions, the EC's index window and its ISP SPI engine.
#pragma once

#include "platform.h"
#include "tool_run.h"

#include "sim/board.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// EC register and SPI access through inportb/outportb at the window base.
class EcWindow {
public:
    explicit EcWindow(uint16_t base = 0xFF2C) : base_(base) {}

    uint8_t read(uint16_t reg);
    void write(uint16_t reg, uint8_t value);

    void stop_watchdog();
    void hold_in_reset();   // sets bit 0 of 0xFF14
    void let_run();         // clears it

    void select();
    void deselect();
    // One engine exchange: data-out, wait until the busy bit clears (bounded), data-in.
    uint8_t exchange(uint8_t out);
    // One chip-select cycle: the bytes out, then `answers` bytes of 0x00; the
    // bytes received during those.
    Bytes command(const Bytes& out, size_t answers = 0);
    uint8_t status();                  // 0x05
    void wait_ready();                 // polls 0x05, advancing virtual time; fails past a bound
    void write_enable() { command({0x06}); }
    Bytes read_flash(uint32_t address, size_t count);  // 0x03

private:
    uint16_t base_;
};

// A board made in-process, reached through the platform (QEL_BOARD set for
// the test, the backend closed and the variable removed afterwards).
class BoardRun {
public:
    explicit BoardRun(const std::string& chip, qel::sim::BoardOptions options = {});
    ~BoardRun();
    BoardRun(const BoardRun&) = delete;
    BoardRun& operator=(const BoardRun&) = delete;

    const std::string& dir() const { return dir_; }
    std::string flash() const { return qeltest::read_file(dir_ + "/flash.bin"); }
    std::map<std::string, std::string> show() const;  // ends the run first: the state is on disk
    void end() { platform_close(); }

private:
    qeltest::TempDir tmp_;
    std::string dir_;
};

// A board made, its EC stopped and held in reset, ready for SPI commands.
struct HeldBoard {
    explicit HeldBoard(const std::string& chip, qel::sim::BoardOptions options = {});
    BoardRun board;
    EcWindow ec;
};

std::map<std::string, std::string> parse_show(const std::string& text);

}  // namespace simtest
