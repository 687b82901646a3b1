#include "fixture.h"

#include <gtest/gtest.h>

namespace qeltest {

FlashBoard::FlashBoard(const std::string& chip, const std::vector<std::string>& options,
                       const std::string& image)
    : dir_(create(chip, options, image)) {}

std::string FlashBoard::create(const std::string& chip, std::vector<std::string> options,
                               const std::string& image) {
    if (!image.empty()) {
        write_file(tmp_ / "initial.bin", image);
        options.insert(options.end(), {"--image", tmp_ / "initial.bin"});
    }
    return make_board(tmp_, chip, options);
}

FlashRun FlashBoard::run(const std::vector<std::string>& args, uint16_t base) {
    std::string trace = tmp_ / ("trace" + std::to_string(++runs_) + ".txt");
    FlashRun r;
    r.base = base;
    r.result = run_tool("qelflash", args, {{"QEL_BOARD", dir_}, {"QEL_TRACE", trace}},
                        tmp_.path().string());
    r.trace = read_file(trace);
    return r;
}

std::string FlashBoard::flash() const { return read_file(dir_ + "/flash.bin"); }

std::map<std::string, std::string> FlashBoard::show() const { return show_board(dir_); }

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        uint8_t b = static_cast<uint8_t>(x >> 16);
        if (b == 0x00 || b == 0xFF) b = 0x5A;
        bytes[i] = static_cast<char>(b);
    }
    return bytes;
}

uint32_t byte_sum(const std::string& bytes) {
    uint32_t sum = 0;
    for (unsigned char c : bytes) sum += c;
    return sum;
}

}  // namespace qeltest
