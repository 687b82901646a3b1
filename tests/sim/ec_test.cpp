// The EC: who owns the SPI bus, the watchdog, the engine's busy bit, the
// command ports, and the boards without an EC or with it held from the start.
#include "ec_window.h"

#include <gtest/gtest.h>

namespace simtest {
namespace {

using qel::sim::BoardOptions;

const Bytes kW25X40Jedec = {0xEF, 0x30, 0x13};

// The chip sees the engine only while the EC is held in reset and both
// select bits are set.
TEST(SpiBus, OnlyAHeldEcWithBothSelectBitsReachesTheChip) {
    struct Case {
        const char* what;
        bool held;
        uint8_t select;
        Bytes answer;
    } cases[] = {
        {"held, both bits", true, 0x18, kW25X40Jedec},
        {"running, both bits", false, 0x18, {0xFF, 0xFF, 0xFF}},
        {"held, bit 3 only", true, 0x08, {0xFF, 0xFF, 0xFF}},
        {"held, bit 4 only", true, 0x10, {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        BoardRun board("DA13");
        EcWindow ec;
        ec.stop_watchdog();
        if (c.held) ec.hold_in_reset();
        ec.write(0xFEAD, c.select);
        Bytes answer;
        for (uint8_t b : {0x9F, 0x00, 0x00, 0x00}) answer.push_back(ec.exchange(b));
        ec.write(0xFEAD, 0x00);
        EXPECT_EQ(Bytes(answer.begin() + 1, answer.end()), c.answer) << c.what;
    }
}

// Letting the EC run releases the chip select: the command ends there.
TEST(SpiBus, LettingTheEcRunEndsTheCommand) {
    BoardOptions o;
    o.status = 0x00;
    HeldBoard b("DA13", o);
    b.ec.write_enable();
    b.ec.select();
    for (uint8_t byte : {0x02, 0x00, 0x00, 0x00, 0x42}) b.ec.exchange(byte);
    b.ec.let_run();
    b.ec.deselect();
    b.ec.hold_in_reset();
    b.ec.wait_ready();
    EXPECT_EQ(b.ec.read_flash(0, 2), Bytes({0x42, 0xFF}));
}

TEST(Watchdog, RestartsAHeldEcAfterOneSecondUnlessStopped) {
    for (bool stopped : {false, true}) {
        BoardRun board("DA13");
        EcWindow ec;
        if (stopped) ec.stop_watchdog();
        ec.hold_in_reset();
        delay(999);
        EXPECT_EQ(ec.read(0xFF14) & 1, 1) << "stopped=" << stopped;
        EXPECT_EQ(ec.command({0x9F}, 3), kW25X40Jedec) << "stopped=" << stopped;
        delay(1);
        EXPECT_EQ(ec.read(0xFF14) & 1, stopped ? 1 : 0) << "stopped=" << stopped;
        EXPECT_EQ(ec.command({0x9F}, 3), stopped ? kW25X40Jedec : Bytes({0xFF, 0xFF, 0xFF}));
        auto keys = board.show();
        EXPECT_EQ(keys["watchdog"], stopped ? "off" : "on");
        EXPECT_EQ(keys["ec_reset"], stopped ? "1" : "0");
    }
}

// Only 0x48 to 0xFE80 right after 0x03 in 0xFE81 stops the watchdog.
TEST(Watchdog, StopNeedsBothValues) {
    struct Case {
        uint8_t second, control;
        const char* watchdog;
    } cases[] = {{0x03, 0x48, "off"}, {0x00, 0x48, "on"}, {0x03, 0x47, "on"}};
    for (const auto& c : cases) {
        BoardRun board("DA13");
        EcWindow ec;
        ec.write(0xFE81, c.second);
        ec.write(0xFE80, c.control);
        EXPECT_EQ(board.show()["watchdog"], c.watchdog);
    }
}

TEST(Watchdog, EcResetBoardStartsHeld) {
    BoardOptions o;
    o.ec_reset = true;
    BoardRun board("DA13", o);
    EcWindow ec;
    EXPECT_EQ(ec.read(0xFF14), 0x01);
    EXPECT_EQ(ec.command({0x9F}, 3), kW25X40Jedec);
    EXPECT_EQ(board.show()["ec_reset"], "1");
}

// --isp-busy N: after each data-out write the next N control reads show busy.
TEST(IspEngine, BusyBitForTheGivenReads) {
    for (uint32_t n : {0u, 1u, 5u}) {
        BoardOptions o;
        o.isp_busy = n;
        BoardRun board("DA13", o);
        EcWindow ec;
        ec.write(0xFEAD, 0x41);
        for (int round = 0; round < 2; ++round) {
            ec.write(0xFEAC, 0x05);
            for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(ec.read(0xFEAD), 0x43) << n;
            EXPECT_EQ(ec.read(0xFEAD), 0x41) << n;
        }
        ec.write(0xFEAD, 0x43);
        EXPECT_EQ(ec.read(0xFEAD), 0x41) << "the busy bit cannot be written";
    }
}

// Ports 0x64 and 0x66: a command byte, then input-buffer-full for --ibf reads.
TEST(CommandPorts, InputBufferFullForTheGivenReads) {
    for (uint32_t n : {0u, 1u, 3u}) {
        for (uint16_t port : {0x64, 0x66}) {
            BoardOptions o;
            o.ibf = n;
            BoardRun board("DA13", o);
            EXPECT_EQ(inportb(port), 0x00);
            outportb(port, 0xD8);
            for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(inportb(port), 0x02) << n;
            EXPECT_EQ(inportb(port), 0x00) << n;
            EXPECT_EQ(board.show()["last_command"], port == 0x66 ? "0x66:D8" : "0x64:D8");
        }
    }
}

TEST(NoEc, NothingAnswersAtTheWindowOrTheCommandPorts) {
    BoardOptions o;
    o.no_ec = true;
    BoardRun board("DA13", o);
    EcWindow ec;
    ec.write(0xFF14, 0x01);
    EXPECT_EQ(ec.read(0xFF14), 0xFF);
    EXPECT_EQ(ec.read(0xFEAD), 0xFF) << "the engine looks busy forever";
    EXPECT_EQ(inportb(0xFF2D), 0xFF);
    outportb(0x66, 0xD8);
    EXPECT_EQ(inportb(0x66), 0xFF);
    EXPECT_EQ(inportb(0x64), 0xFF);
    auto keys = board.show();
    EXPECT_EQ(keys["ec_reset"], "0");
    EXPECT_EQ(keys["last_command"], "none");
}

// The EC answers only at its own window.
TEST(Window, AnswersOnlyAtItsBase) {
    BoardOptions o;
    o.window = 0x0380;
    BoardRun board("DA13", o);
    EcWindow moved(0x0380), standard;
    moved.write(0x1234, 0x5A);
    EXPECT_EQ(moved.read(0x1234), 0x5A);
    EXPECT_EQ(standard.read(0x1234), 0xFF);
    EXPECT_EQ(inportb(0x0381), 0x12) << "the index ports read back";
    EXPECT_EQ(board.show()["window"], "0x0380");
}

}  // namespace
}  // namespace simtest
