// The board folder: one run at a time, a killed run leaves a board that
// opens with exactly what the chip had received, refusals name the folder,
// and the counters are those of the last run.
#include "ec_window.h"
#include "sim/state.h"

#include <gtest/gtest.h>

#include <cstddef>

#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {
namespace {

using qel::sim::Board;
using qel::sim::BoardOptions;

std::string make(const qeltest::TempDir& tmp, BoardOptions options = {}) {
    std::string dir = tmp / "board";
    if (options.chip.empty()) options.chip = "DA13";
    EXPECT_EQ(qel::sim::create_board(dir, options), "");
    return dir;
}

TEST(BoardLock, ASecondOpenIsRefusedUntilTheFirstCloses) {
    qeltest::TempDir tmp;
    std::string dir = make(tmp);
    std::string error;
    auto first = Board::open(dir, &error);
    ASSERT_TRUE(first) << error;
    EXPECT_FALSE(Board::open(dir, &error));
    EXPECT_EQ(error, "board " + dir + " is in use by another run");
    first.reset();
    EXPECT_TRUE(Board::open(dir, &error)) << error;
}

// A run killed in the middle of a page program: the page it finished is in
// flash.bin, the one whose chip select never went up is not, and the board
// opens again.
TEST(KilledRun, LeavesWhatTheChipReceivedAndOpens) {
    qeltest::TempDir tmp;
    BoardOptions options;
    options.status = 0x00;
    std::string dir = make(tmp, options);
    pid_t child = fork();
    if (child == 0) {
        std::string error;
        auto board = Board::open(dir, &error);
        if (!board) _exit(3);
        auto write = [&](uint16_t reg, uint8_t value) {
            board->out8(0xFF2D, static_cast<uint8_t>(reg >> 8));
            board->out8(0xFF2E, static_cast<uint8_t>(reg));
            board->out8(0xFF2F, value);
        };
        auto command = [&](std::initializer_list<uint8_t> bytes, bool release) {
            write(0xFEAD, 0x18);
            for (uint8_t b : bytes) write(0xFEAC, b);
            if (release) write(0xFEAD, 0x00);
        };
        write(0xFF14, 0x01);
        command({0x06}, true);
        command({0x02, 0x00, 0x10, 0x00, 0x11, 0x22}, true);
        board->delay_ms(5);
        command({0x06}, true);
        command({0x02, 0x00, 0x20, 0x00, 0x33}, false);
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string flash = qeltest::read_file(dir + "/flash.bin");
    ASSERT_EQ(flash.size(), 0x80000u);
    EXPECT_EQ(flash.substr(0x1000, 3), std::string("\x11\x22\xFF"));
    EXPECT_EQ(flash[0x2000], '\xFF');
    std::string error;
    EXPECT_TRUE(Board::open(dir, &error)) << error;
    auto text = qel::sim::show_board(dir, &error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(parse_show(*text)["ec_reset"], "1");
}

TEST(BoardRefusal, MissingOrDamagedBoardsNameTheFolder) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*damage)(const std::string& dir);
        const char* says;
    } cases[] = {
        {"no folder", [](const std::string& dir) { fs::remove_all(dir); }, "no such folder"},
        {"no state", [](const std::string& dir) { fs::remove(dir + "/state.bin"); }, "no state.bin"},
        {"short state", [](const std::string& dir) { fs::resize_file(dir + "/state.bin", 100); }, "damaged"},
        {"foreign state",
         [](const std::string& dir) {
             std::string state = qeltest::read_file(dir + "/state.bin");
             state[0] = 'X';
             qeltest::write_file(dir + "/state.bin", state);
         },
         "damaged"},
        {"short flash", [](const std::string& dir) { fs::resize_file(dir + "/flash.bin", 0x1000); }, "damaged"},
    };
    for (const auto& c : cases) {
        qeltest::TempDir tmp;
        std::string dir = make(tmp);
        c.damage(dir);
        std::string error;
        EXPECT_FALSE(Board::open(dir, &error)) << c.what;
        // The folder on the first line, where a long path makes only that
        // line longer.
        EXPECT_NE(error.substr(0, error.find('\n')).find(dir), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(qel::sim::show_board(dir, &error)) << c.what;
    }
}

// A board an earlier build made holds 0 where --slow and --first-die now
// go: it opens, as a board of the part's later die at its typical times.
TEST(EarlierBoards, OpenWithoutTheSettingsAddedSince) {
    qeltest::TempDir tmp;
    BoardOptions options;
    options.chip = "C215";
    options.slow = options.first_die = true;
    std::string dir = make(tmp, options);
    std::string state = qeltest::read_file(dir + "/state.bin");
    const size_t config = offsetof(qel::sim::BoardState, config);
    state[config + offsetof(qel::sim::BoardConfig, slow)] = 0;
    state[config + offsetof(qel::sim::BoardConfig, first_die)] = 0;
    qeltest::write_file(dir + "/state.bin", state);
    std::string error;
    EXPECT_TRUE(Board::open(dir, &error)) << error;
    auto keys = parse_show(*qel::sim::show_board(dir, &error));
    EXPECT_EQ(keys["slow"], "0");
    EXPECT_EQ(keys["first_die"], "0");
}

// Each access is 1 us, a delay adds its milliseconds; both counters start
// again with each run, the clock keeps going (a busy part stays busy).
TEST(RunCounters, AccessesAndVirtualTimeOfTheLastRun) {
    qeltest::TempDir tmp;
    std::string dir = make(tmp);
    std::string error;
    {
        auto board = Board::open(dir, &error);
        for (int i = 0; i < 10; ++i) board->in8(0x80);
        board->delay_ms(3);
        EXPECT_EQ(board->elapsed_us(), 3010u);
    }
    auto keys = parse_show(*qel::sim::show_board(dir, &error));
    EXPECT_EQ(keys["accesses"], "10");
    EXPECT_EQ(keys["elapsed_us"], "3010");
    {
        auto board = Board::open(dir, &error);
        board->out32(0xCF8, 0);
        EXPECT_EQ(board->elapsed_us(), 1u);
    }
    keys = parse_show(*qel::sim::show_board(dir, &error));
    EXPECT_EQ(keys["accesses"], "1");
    EXPECT_EQ(keys["elapsed_us"], "1");
}

}  // namespace
}  // namespace simtest
