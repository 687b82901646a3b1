// Port accesses per second on the virtual board: an SPI fast-read loop
// through the EC window, the way the flash tool dumps a part (per byte: a
// data-out write, one busy poll, a data-in read; nine port accesses).
// Measured on the board directly and through the platform's port functions,
// with the trace off and on.
#include "platform.h"
#include "sim/board.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kBase = 0xFF2C;
constexpr uint32_t kPart = 2 * 1024 * 1024;  // W25X16

struct Ports {
    uint8_t (*in8)(uint16_t);
    void (*out8)(uint16_t, uint8_t);
};

qel::sim::Board* direct = nullptr;
const Ports kDirect = {[](uint16_t p) { return direct->in8(p); }, [](uint16_t p, uint8_t v) { direct->out8(p, v); }};
const Ports kPlatform = {[](uint16_t p) -> uint8_t { return inportb(p); },
                         [](uint16_t p, uint8_t v) { outportb(p, v); }};

uint8_t ec_read(const Ports& io, uint16_t reg) {
    io.out8(kBase + 1, static_cast<uint8_t>(reg >> 8));
    io.out8(kBase + 2, static_cast<uint8_t>(reg));
    return io.in8(kBase + 3);
}

void ec_write(const Ports& io, uint16_t reg, uint8_t value) {
    io.out8(kBase + 1, static_cast<uint8_t>(reg >> 8));
    io.out8(kBase + 2, static_cast<uint8_t>(reg));
    io.out8(kBase + 3, value);
}

uint8_t exchange(const Ports& io, uint8_t out) {
    ec_write(io, 0xFEAC, out);
    while (ec_read(io, 0xFEAD) & 0x02) {
    }
    return ec_read(io, 0xFEAB);
}

// Holds the EC, fast-reads `bytes` from address 0; returns the byte sum.
uint32_t fast_read(const Ports& io, uint32_t bytes) {
    ec_write(io, 0xFE81, 0x03);
    ec_write(io, 0xFE80, 0x48);
    ec_write(io, 0xFF14, 0x01);
    ec_write(io, 0xFEAD, 0x18);
    for (uint8_t b : {0x0B, 0x00, 0x00, 0x00, 0x00}) exchange(io, b);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i) sum += exchange(io, 0x00);
    ec_write(io, 0xFEAD, 0x00);
    return sum;
}

std::string fresh_board(const fs::path& tmp, const char* name) {
    std::string dir = (tmp / name).string();
    qel::sim::BoardOptions options;
    options.chip = "DA15";
    options.fill = 0x5A;
    std::string error = qel::sim::create_board(dir, options);
    if (!error.empty()) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::exit(1);
    }
    return dir;
}

void report(const char* what, uint64_t accesses, double seconds, uint32_t bytes) {
    std::printf("ports: %-26s %7.1f M accesses/s  (%llu accesses, %.3f s, %.3f s per MB read)\n", what,
                static_cast<double>(accesses) / seconds / 1e6, static_cast<unsigned long long>(accesses), seconds,
                seconds * (1024.0 * 1024.0) / bytes);
}

// Port accesses of fast_read: 4 EC writes, 5 command bytes and `bytes` data
// bytes of 9 accesses each, and the closing write.
uint64_t accesses_of(uint32_t bytes) { return 3 * 4 + 9ull * (5 + bytes) + 3 + 3; }

template <typename Run>
double timed(Run run) {
    auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    fs::path tmp = fs::temp_directory_path() / ("qel-bench-ports-" + std::to_string(getpid()));
    fs::create_directories(tmp);
    uint32_t sum = 0;

    {
        std::string error;
        auto board = qel::sim::Board::open(fresh_board(tmp, "direct"), &error);
        if (!board) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return 1;
        }
        direct = board.get();
        double s = timed([&] { sum += fast_read(kDirect, kPart); });
        report("board direct", accesses_of(kPart), s, kPart);
        std::printf("ports: the 2 MB read takes %.2f s of virtual time on the board\n",
                    static_cast<double>(board->elapsed_us()) / 1e6);
    }

    setenv("QEL_BOARD", fresh_board(tmp, "platform").c_str(), 1);
    double off = timed([&] { sum += fast_read(kPlatform, kPart); });
    platform_close();
    report("platform, trace off", accesses_of(kPart), off, kPart);

    const uint32_t traced = kPart / 4;  // some 4.7 million trace lines
    setenv("QEL_BOARD", fresh_board(tmp, "traced").c_str(), 1);
    setenv("QEL_TRACE", (tmp / "trace.txt").c_str(), 1);
    double on = timed([&] {
        sum += fast_read(kPlatform, traced);
        platform_close();  // the trace's last buffer goes out
    });
    report("platform, trace on", accesses_of(traced), on, traced);
    unsetenv("QEL_TRACE");
    unsetenv("QEL_BOARD");

    fs::remove_all(tmp);
    return sum == 0 ? 1 : 0;  // the sum keeps the reads from being optimised away
}
