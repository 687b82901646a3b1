// The SPI flash models: write enable, protection, page programming, SST
// auto-increment, busy time, and the --stuck-busy and --wp boards.
#include "ec_window.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

using qel::sim::BoardOptions;

BoardOptions with_status(uint8_t status) {
    BoardOptions o;
    o.status = status;
    return o;
}

Bytes address(uint32_t a) { return {static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)}; }

Bytes op(uint8_t opcode, uint32_t a, const Bytes& data = {}) {
    Bytes out{opcode};
    for (uint8_t b : address(a)) out.push_back(b);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::string filled(size_t size, char value) { return std::string(size, value); }

// Each command that changes the array or the status register, sent without
// write enable, changes nothing; with it, it takes effect and clears WEL.
TEST(WriteEnable, NeededByProgramEraseAndStatusWrite) {
    struct Case {
        const char* what;
        Bytes command;
        uint32_t changed_at;  // a byte the command changes when enabled
        uint8_t changed_to;
    } cases[] = {
        {"page program", op(0x02, 0x1000, {0x12}), 0x1000, 0x12 & 0x55},
        {"4K erase", op(0x20, 0x2000), 0x2000, 0xFF},
        {"64K erase", op(0xD8, 0x10000), 0x10000, 0xFF},
        {"chip erase 0x60", {0x60}, 0x30000, 0xFF},
        {"chip erase 0xC7", {0xC7}, 0x30000, 0xFF},
        {"status write", {0x01, 0x1C}, 0, 0},
    };
    for (const auto& c : cases) {
        for (bool enabled : {false, true}) {
            BoardOptions o = with_status(0x00);
            o.fill = 0x55;
            HeldBoard b("DA13", o);
            if (enabled) b.ec.write_enable();
            b.ec.command(c.command);
            b.ec.wait_ready();
            const bool status_write = c.command[0] == 0x01;
            EXPECT_EQ(b.ec.status(), enabled && status_write ? 0x1C : 0x00) << c.what << enabled;
            std::string flash = b.board.flash();
            if (!enabled || status_write) {
                EXPECT_EQ(flash, filled(0x80000, 0x55)) << c.what << " enabled=" << enabled;
            } else {
                EXPECT_EQ(static_cast<uint8_t>(flash[c.changed_at]), c.changed_to) << c.what;
            }
        }
    }
}

// A part with its protect bits set refuses erase and program (and still
// clears WEL) until its status register is cleared: with 0x50 or 0x06 on
// SST parts, with 0x06 elsewhere.
TEST(Protection, RefusesUntilTheStatusIsCleared) {
    struct Case {
        const char* chip;
        uint8_t unlock;   // opcode sent before the status write
        uint8_t protect;  // the default status: all protect bits
    } cases[] = {
        {"DA13", 0x06, 0x1C}, {"2011", 0x06, 0x0C}, {"1F01", 0x06, 0x6C}, {"C215", 0x06, 0x3C},
        {"EF10", 0x06, 0x1C}, {"BF43", 0x50, 0x0C}, {"BF8D", 0x50, 0x3C}, {"BF8D", 0x06, 0x3C},
    };
    for (const auto& c : cases) {
        BoardOptions o;
        o.fill = 0xF0;
        HeldBoard b(c.chip, o);
        const size_t size = b.board.flash().size();
        const Bytes program = op(0x02, 0x1000, {0x00});
        EXPECT_EQ(b.ec.status(), c.protect) << c.chip;
        b.ec.write_enable();
        b.ec.command({0x60});
        EXPECT_EQ(b.ec.status(), c.protect) << c.chip << ": refused, WEL cleared, not busy";
        b.ec.write_enable();
        b.ec.command(program);
        EXPECT_EQ(b.ec.status(), c.protect) << c.chip;
        EXPECT_EQ(b.board.flash(), filled(size, '\xF0')) << c.chip;

        b.ec.command({c.unlock});
        b.ec.command({0x01, 0x00});
        b.ec.wait_ready();
        EXPECT_EQ(b.ec.status(), 0x00) << c.chip;
        b.ec.write_enable();
        b.ec.command(program);
        b.ec.wait_ready();
        EXPECT_EQ(b.ec.read_flash(0x0FFF, 2), Bytes({0xF0, 0x00})) << c.chip;
        b.ec.write_enable();
        b.ec.command({0x60});
        b.ec.wait_ready();
        EXPECT_EQ(b.board.flash(), filled(size, '\xFF')) << c.chip;
    }
}

// Without 0x50 or 0x06 right before, an SST status write is refused; 0x50
// arms only the command that follows it.
TEST(Protection, SstStatusWriteNeedsEnableRightBefore) {
    HeldBoard b("BF43");
    b.ec.command({0x01, 0x00});
    EXPECT_EQ(b.ec.status(), 0x0C);
    b.ec.command({0x50});
    b.ec.command({0x05}, 1);
    b.ec.command({0x01, 0x00});
    EXPECT_EQ(b.ec.status(), 0x0C) << "a command between 0x50 and 0x01 disarms it";
    // Non-SST parts ignore 0x50.
    HeldBoard w("DA13");
    w.ec.command({0x50});
    w.ec.command({0x01, 0x00});
    EXPECT_EQ(w.ec.status(), 0x1C);
}

TEST(PageProgram, WrapsWithinThePageAndOnlyClearsBits) {
    HeldBoard b("DA13", with_status(0x00));
    Bytes data;
    for (int i = 0; i < 32; ++i) data.push_back(static_cast<uint8_t>(0xA0 + i));
    b.ec.write_enable();
    b.ec.command(op(0x02, 0x1F0, data));  // 16 bytes to the page end, 16 wrap to 0x100
    b.ec.wait_ready();
    EXPECT_EQ(b.ec.read_flash(0x1F0, 16), Bytes(data.begin(), data.begin() + 16));
    EXPECT_EQ(b.ec.read_flash(0x100, 16), Bytes(data.begin() + 16, data.end()));
    EXPECT_EQ(b.ec.read_flash(0x200, 1), Bytes({0xFF})) << "the next page is untouched";

    // 257 bytes: the last one overwrites the first in the page buffer.
    Bytes page(257, 0xFF);
    page[0] = 0x11;
    page[256] = 0x22;
    page[5] = 0x0F;
    b.ec.write_enable();
    b.ec.command(op(0x02, 0x400, page));
    b.ec.wait_ready();
    EXPECT_EQ(b.ec.read_flash(0x400, 1), Bytes({0x22}));
    b.ec.write_enable();
    b.ec.command(op(0x02, 0x405, {0xF0}));
    b.ec.wait_ready();
    EXPECT_EQ(b.ec.read_flash(0x405, 1), Bytes({0x00})) << "0x0F then 0xF0 ANDs to 0x00";
}

// Every byte of an auto-increment run lands at its own address, the mode
// shows in the status (AAI bit 6) and ends with write disable.
TEST(AutoIncrement, ProgramsEveryByteAtItsAddressAndEndsWithWriteDisable) {
    struct Case {
        const char* chip;
        uint8_t opcode;
        size_t width;
        uint32_t start;     // as sent
        uint32_t lands_at;  // word mode starts at the even address
    } cases[] = {
        {"BF43", 0xAF, 1, 0x2001, 0x2001},
        {"BF80", 0xAF, 1, 0x10000, 0x10000},
        {"BF8D", 0xAD, 2, 0x3000, 0x3000},
        {"BF8E", 0xAD, 2, 0x3001, 0x3000},
    };
    for (const auto& c : cases) {
        HeldBoard b(c.chip, with_status(0x00));
        const size_t count = 600;
        Bytes data;
        for (size_t i = 0; i < count; ++i) data.push_back(static_cast<uint8_t>(i * 7 + 3));
        b.ec.write_enable();
        b.ec.command(op(c.opcode, c.start, Bytes(data.begin(), data.begin() + c.width)));
        EXPECT_EQ(b.ec.status() & 0x42, 0x42) << c.chip << ": AAI and WEL while active";
        for (size_t i = c.width; i < count; i += c.width) {
            Bytes cmd(1 + c.width, c.opcode);
            for (size_t j = 0; j < c.width; ++j) cmd[1 + j] = data[i + j];
            b.ec.wait_ready();  // busy tBP after each command
            b.ec.command(cmd);
        }
        // In the mode only AAI, 0x04 and 0x05 are taken: a read is ignored.
        EXPECT_EQ(b.ec.read_flash(c.lands_at, 1), Bytes({0xFF})) << c.chip;
        b.ec.command({0x04});
        EXPECT_EQ(b.ec.status(), 0x00) << c.chip << ": write disable ends the mode and clears WEL";
        EXPECT_EQ(b.ec.read_flash(c.lands_at, count), data) << c.chip;
        EXPECT_EQ(b.ec.read_flash(c.lands_at - 1, 1), Bytes({0xFF})) << c.chip;
        EXPECT_EQ(b.ec.read_flash(c.lands_at + count, 1), Bytes({0xFF})) << c.chip;
        // A new run needs write enable again.
        b.ec.command(op(c.opcode, 0x8000, Bytes(c.width, 0x00)));
        EXPECT_EQ(b.ec.read_flash(0x8000, 1), Bytes({0xFF})) << c.chip;
    }
}

// On SST parts 0x02 programs one byte.
TEST(AutoIncrement, SstByteProgram) {
    HeldBoard b("BF8D", with_status(0x00));
    b.ec.write_enable();
    b.ec.command(op(0x02, 0x1234, {0x5A, 0x00}));
    b.ec.wait_ready();
    EXPECT_EQ(b.ec.read_flash(0x1234, 2), Bytes({0x5A, 0xFF}));
}

// Status polls see the part busy for its time: typical, or its longest on
// a --slow board. Busy, it reads 03 (the write-enable latch stays set until
// the cycle ends, then both clear); other commands meanwhile are ignored.
TEST(BusyTime, PollsSeeThePartsTimeAndOtherCommandsAreIgnored) {
    struct Case {
        const char* chip;
        bool slow;
        uint8_t status;  // before the command
        Bytes command;
        uint32_t ms;
    } cases[] = {
        {"DA13", false, 0x00, op(0x20, 0x1000), 150},    // 4K erase
        {"DA13", false, 0x00, op(0xD8, 0x10000), 1000},  // 64K erase
        {"DA13", false, 0x00, {0x60}, 8000},             // chip erase
        {"9D7E", false, 0x00, op(0xD7, 0x1000), 40},
        {"C215", false, 0x00, op(0x02, 0x100, {0x00}), 1},  // 1.4 ms page program
        {"DA13", false, 0x00, {0x01, 0x00}, 10},         // status writes
        {"BF43", false, 0x00, {0x01, 0x00}, 10},
        {"0112", false, 0x00, {0x01, 0x00}, 67},
        {"2011", false, 0x00, {0x01, 0x00}, 15},
        {"C215", false, 0x00, {0x01, 0x00}, 90},         // the protect bits stay
        {"C215", false, 0x80, {0x01, 0x00}, 90},         // only SRWD changes
        {"C215", false, 0x3C, {0x01, 0x00}, 500},        // the protect bits change
        {"C215", false, 0x00, {0x01, 0x04}, 500},
        {"DA13", true, 0x00, op(0x20, 0x1000), 450},     // no maximum known: three times typical
        {"DA13", true, 0x00, {0x01, 0x00}, 15},
        {"C215", true, 0x00, op(0x20, 0x1000), 120},     // the maximum
        {"C215", true, 0x00, op(0x02, 0x100, {0x00}), 5},
        {"C215", true, 0x00, {0x01, 0x00}, 90},
        {"C215", true, 0x3C, {0x01, 0x00}, 500},
        {"0112", true, 0x00, op(0xD8, 0x10000), 3000},
        {"2011", true, 0x00, op(0xD8, 0x8000), 3000},
        {"0112", true, 0x00, {0x01, 0x00}, 67},
    };
    for (const auto& c : cases) {
        BoardOptions o = with_status(c.status);
        o.slow = c.slow;
        HeldBoard b(c.chip, o);
        const std::string what = std::string(c.chip) + (c.slow ? " slow " : " ") + std::to_string(c.ms) + " ms";
        b.ec.write_enable();
        b.ec.command(c.command);
        delay(static_cast<WORD>(c.ms - 1));
        EXPECT_EQ(b.ec.status() & 0x03, 0x03) << what;
        b.ec.write_enable();
        EXPECT_EQ(b.ec.read_flash(0, 1), Bytes({0xFF})) << what;
        delay(2);
        EXPECT_EQ(b.ec.status() & 0x03, 0x00) << what << ": the ignored WREN set nothing";
    }
}

TEST(BusyTime, StuckBusyNeverFinishes) {
    BoardOptions o = with_status(0x00);
    o.stuck_busy = true;
    HeldBoard b("DA13", o);
    b.ec.write_enable();
    b.ec.command(op(0x02, 0, {0x00}));
    delay(60000);
    EXPECT_EQ(b.ec.status() & 0x01, 0x01);
    // A status write still completes on such a part.
    HeldBoard s("DA13", o);
    s.ec.write_enable();
    s.ec.command({0x01, 0x1C});
    delay(11);
    EXPECT_EQ(s.ec.status(), 0x1C);
}

// With the write-protect pin active a set top bit locks the status register.
TEST(WriteProtectPin, LocksTheStatusWhileTheTopBitIsSet) {
    struct Case {
        const char* chip;
        bool wp;
        uint8_t start;
        uint8_t after;
    } cases[] = {
        {"DA13", true, 0x9C, 0x9C},   // SRP
        {"DA13", false, 0x9C, 0x00},
        {"DA13", true, 0x1C, 0x00},   // top bit clear: the pin does not matter
        {"BF43", true, 0x8C, 0x8C},   // BPL
        {"1F01", true, 0xEC, 0xEC},   // WPEN
    };
    for (const auto& c : cases) {
        BoardOptions o = with_status(c.start);
        o.wp = c.wp;
        HeldBoard b(c.chip, o);
        b.ec.write_enable();
        b.ec.command({0x01, 0x00});
        b.ec.wait_ready();
        EXPECT_EQ(b.ec.status(), c.after) << c.chip << " wp=" << c.wp;
    }
}

// The first MX25L1605 die erases its whole 64 KB sector on 0x20, as on 0xD8,
// in a block erase's time, and its status writes leave BP3 (bit 5) at 0. The
// later die, the default, erases 4 KB.
TEST(FirstDie, ErasesTheWhole64KSectorOn0x20AndHasNoBp3) {
    struct Case {
        bool first_die;
        uint8_t status_after;  // of a status write of BC
        uint32_t erased_from, erased_to;
        uint32_t erase_ms;
    } cases[] = {
        {false, 0xBC, 0x13000, 0x14000, 60},
        {true, 0x9C, 0x10000, 0x20000, 1000},
    };
    for (const auto& c : cases) {
        BoardOptions o = with_status(0x00);
        o.fill = 0x5A;
        o.first_die = c.first_die;
        HeldBoard b("C215", o);
        b.ec.write_enable();
        b.ec.command(op(0x20, 0x13456));
        delay(static_cast<WORD>(c.erase_ms - 1));
        EXPECT_EQ(b.ec.status(), 0x03) << c.first_die;
        b.ec.wait_ready();
        const std::string flash = b.board.flash();
        for (uint32_t at : {0x0FFFFu, 0x10000u, 0x12FFFu, 0x13000u, 0x13FFFu, 0x14000u, 0x1FFFFu, 0x20000u}) {
            const bool erased = at >= c.erased_from && at < c.erased_to;
            EXPECT_EQ(flash[at], erased ? '\xFF' : '\x5A') << "first_die=" << c.first_die << " at 0x" << std::hex << at;
        }
        b.ec.write_enable();
        b.ec.command({0x01, 0xBC});
        b.ec.wait_ready();
        EXPECT_EQ(b.ec.status(), c.status_after) << c.first_die;
    }
}

// Parallel parts answer identification and reads only.
TEST(ParallelPart, AnswersReadsOnly) {
    BoardOptions o;
    o.fill = 0x3C;
    HeldBoard b("C24F", o);
    EXPECT_EQ(b.ec.command(op(0x0B, 0x100), 3), Bytes({0xFF, 0x3C, 0x3C})) << "a dummy byte, then data";
    EXPECT_EQ(b.ec.status(), 0xFF);
    b.ec.write_enable();
    b.ec.command({0x60});
    b.ec.command(op(0x02, 0, {0x00}));
    EXPECT_EQ(b.board.flash(), filled(0x80000, 0x3C));
}

TEST(Reads, ReadAndFastReadWrapAtTheEnd) {
    qeltest::TempDir tmp;
    std::string image(0x10000, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i % 251);
    qeltest::write_file(tmp / "image.bin", image);
    BoardOptions o;
    o.image = tmp / "image.bin";
    HeldBoard b("C210", o);
    EXPECT_EQ(b.ec.read_flash(0xFFFE, 3), Bytes({static_cast<uint8_t>(0xFFFE % 251), static_cast<uint8_t>(0xFFFF % 251), 0}));
    EXPECT_EQ(b.ec.command(op(0x0B, 0x1234), 2), Bytes({0xFF, static_cast<uint8_t>(0x1234 % 251)}));
}

}  // namespace
}  // namespace simtest
