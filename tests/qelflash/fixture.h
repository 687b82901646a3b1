// A virtual board with qelflash runs on it: each run gets a fresh trace.
#pragma once

#include <string>
#include <vector>

#include "tool_run.h"
#include "trace_decode.h"

namespace qeltest {

struct FlashRun {
    RunResult result;
    std::string trace;  // the run's trace file
    std::vector<Item> items() const { return decode_trace(trace, base); }
    std::vector<Item> spi() const { return spi_commands(items()); }
    uint16_t base = 0xFF2C;
};

class FlashBoard {
public:
    // A board of chip made with options; with image, its flash starts with it.
    explicit FlashBoard(const std::string& chip, const std::vector<std::string>& options = {},
                        const std::string& image = "");

    // Runs qelflash with args on this board, in the board's scratch folder.
    FlashRun run(const std::vector<std::string>& args, uint16_t base = 0xFF2C);

    std::string flash() const;                    // flash.bin now
    std::map<std::string, std::string> show() const;
    std::string dir() const { return dir_; }
    std::string file(const std::string& name) const { return tmp_ / name; }  // scratch folder

private:
    std::string create(const std::string& chip, std::vector<std::string> options,
                       const std::string& image);

    TempDir tmp_;
    std::string dir_;
    unsigned runs_ = 0;
};

// Deterministic bytes that are neither 0x00 nor 0xFF runs: a wrong address
// or a lost byte shows.
std::string pattern(size_t size, unsigned seed = 1);

// Byte sum of a range, as the tool prints it.
uint32_t byte_sum(const std::string& bytes);

}  // namespace qeltest
