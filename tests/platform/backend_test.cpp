// The backends behind the platform: the virtual board in-process (trace,
// clock, one board after another), the refusals of a second process, and the
// hardware backend's refusal once privilege is dropped.
#include "platform.h"

#include "board.h"
#include "probe.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace {

using platform_test::run_probe;
using qeltest::RunResult;
using qeltest::TempDir;

std::string new_board(const TempDir& tmp, const std::string& name) {
    std::string dir = tmp / name;
    qel::sim::BoardOptions options;
    options.chip = "DA13";
    std::string error = qel::sim::create_board(dir, options);
    EXPECT_EQ(error, "");
    return dir;
}

std::map<std::string, std::string> board_state(const std::string& dir) {
    std::string error;
    auto text = qel::sim::show_board(dir, &error);
    EXPECT_TRUE(text) << error;
    std::map<std::string, std::string> keys;
    for (const auto& line : qeltest::lines(text.value_or(""))) {
        auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

std::string hex(DWORD value, int digits) {
    char text[16];
    fmt_format(text, sizeof text, digits == 2 ? "%02X" : digits == 4 ? "%04X" : "%08lX", value);
    return text;
}

// Every in-process access here goes to a board: QEL_BOARD is set before any
// test code runs and the backend is closed after it.
class BoardSession : public ::testing::Test {
protected:
    void SetUp() override {
        board_ = new_board(tmp_, "board");
        use_board(board_);
    }
    void TearDown() override {
        platform_close();
        unsetenv("QEL_TRACE");
        unsetenv("QEL_BOARD");
    }
    static void use_board(const std::string& dir) { setenv("QEL_BOARD", dir.c_str(), 1); }

    TempDir tmp_;
    std::string board_;
};

TEST_F(BoardSession, TraceHasOneLinePerAccessInTheFixedFormat) {
    std::string trace = tmp_ / "trace.txt";
    setenv("QEL_TRACE", trace.c_str(), 1);

    outportb(0x0080, 0x5A);
    BYTE port92 = inportb(0x92);
    outportd(0x0CF8, 0x80003840);
    DWORD lpc = inportd(0x0CFC);
    flat_mode_enter();
    phys_write32(0xFEDC0000, 0x0000BEEF);
    DWORD memory = phys_read32(0xFEDC0000);
    delay(25);
    delay(0);
    struct time t;
    gettime(&t);  // clock reads are not hardware accesses
    (void)clock_ms();
    platform_close();

    EXPECT_EQ(qeltest::read_file(trace),
              "out8 0080 5A\n"
              "in8 0092 " + hex(port92, 2) + "\n"
              "out32 0CF8 80003840\n"
              "in32 0CFC " + hex(lpc, 8) + "\n"
              "flat\n"
              "wr32 FEDC0000 0000BEEF\n"
              "rd32 FEDC0000 " + hex(memory, 8) + "\n"
              "delay 25\n"
              "delay 0\n");
}

// The buffer goes out at each delay: a run stuck in its waits leaves a
// readable trace without closing. A delay that opens the backend is traced
// once, like any other first access.
TEST_F(BoardSession, TraceIsOnDiskAfterEachDelay) {
    std::string trace = tmp_ / "trace.txt";
    setenv("QEL_TRACE", trace.c_str(), 1);
    delay(100);
    EXPECT_EQ(qeltest::read_file(trace), "delay 100\n");
    outportb(0x66, 0xD8);
    delay(5);
    EXPECT_EQ(qeltest::read_file(trace), "delay 100\nout8 0066 D8\ndelay 5\n");
}

// More lines than the buffer holds: it goes out whole lines at a time while
// the run goes on, and nothing is lost or doubled.
TEST_F(BoardSession, TraceBufferGoesOutWhenFullWithoutLosingLines) {
    std::string trace = tmp_ / "trace.txt";
    setenv("QEL_TRACE", trace.c_str(), 1);
    const int count = 200000;  // 13 bytes a line: well past one buffer
    for (int i = 0; i < count; ++i) outportb(0x80, static_cast<BYTE>(i));
    std::string early = qeltest::read_file(trace);
    EXPECT_GT(early.size(), 0u) << "a full buffer is written before the end";
    EXPECT_EQ(early.back(), '\n') << "only whole lines are written";
    platform_close();
    auto lines = qeltest::lines(qeltest::read_file(trace));
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));
    for (int i : {0, 1, 255, 256, count / 2, count - 1}) EXPECT_EQ(lines[i], "out8 0080 " + hex(i & 0xFF, 2));
}

// platform_close ends one run; the next access opens the board the
// environment names then, and the trace is appended to, never replaced.
TEST_F(BoardSession, ClosingLetsTheNextAccessOpenAnotherBoard) {
    std::string trace = tmp_ / "trace.txt";
    setenv("QEL_TRACE", trace.c_str(), 1);
    std::string second = new_board(tmp_, "second");

    outportb(0x80, 0x01);
    platform_close();
    use_board(second);
    outportb(0x80, 0x02);
    outportb(0x80, 0x03);
    platform_close();

    EXPECT_EQ(qeltest::read_file(trace), "out8 0080 01\nout8 0080 02\nout8 0080 03\n");
    EXPECT_EQ(board_state(board_)["accesses"], "1");
    EXPECT_EQ(board_state(second)["accesses"], "2");
}

// On the board, delay advances virtual time: clock_ms and the time of day
// follow it without the test waiting.
TEST_F(BoardSession, DelayAdvancesTheBoardsClock) {
    DWORD start = clock_ms();
    struct time before;
    gettime(&before);
    delay(60000);
    DWORD waited = clock_ms() - start;
    struct time after;
    gettime(&after);
    EXPECT_GE(waited, 60000u);
    EXPECT_LT(waited, 60100u);
    int minutes = (after.ti_hour * 60 + after.ti_min) - (before.ti_hour * 60 + before.ti_min);
    EXPECT_TRUE(minutes == 1 || minutes == 1 - 24 * 60) << "a virtual minute shows in the time of day";
    EXPECT_EQ(after.ti_sec, before.ti_sec);
    EXPECT_LE(after.ti_hund, 99);
}

// ---- refusals, seen from a second process ----

// One message on stderr whose first line names the program and the thing
// (the lines after it go on with why), nothing on stdout, the status.
void expect_refusal(const RunResult& r, int status, const std::string& names) {
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(r.out, "") << "no port was read";
    auto lines = qeltest::lines(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(lines[0].rfind("platform_probe: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(names), std::string::npos) << lines[0];
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("platform_probe: ", 0), 0u) << "a second message: " << r.err;
}

TEST(BoardRefusal, MissingOrEmptyBoardFolderIsOneMessageAndTheFailStatus) {
    TempDir tmp;
    std::string missing = tmp / "missing";
    expect_refusal(run_probe("", {{"QEL_BOARD", missing}}), 1, missing);
    expect_refusal(run_probe("--fail-status 2", {{"QEL_BOARD", missing}}), 2, missing);
    // Set but empty is a mistake, never a way to the real hardware.
    expect_refusal(run_probe("", {{"QEL_BOARD", ""}}), 1, "QEL_BOARD");
}

TEST_F(BoardSession, SecondRunOnALockedBoardIsRefused) {
    outportb(0x80, 0x00);  // this process now holds the board
    expect_refusal(run_probe("", {{"QEL_BOARD", board_}}), 1, board_);
    platform_close();
    RunResult r = run_probe("", {{"QEL_BOARD", board_}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("in8 ", 0), 0u) << r.out;
}

TEST(BoardRefusal, UnwritableTraceFileIsOneMessageAndLeavesTheBoardFree) {
    TempDir tmp;
    std::string board = new_board(tmp, "board");
    std::string trace = tmp / "no-such-dir/trace.txt";
    expect_refusal(run_probe("", {{"QEL_BOARD", board}, {"QEL_TRACE", trace}}), 1, trace);
    RunResult r = run_probe("", {{"QEL_BOARD", board}});
    EXPECT_EQ(r.status, 0) << "the refused run released the board: " << r.err;
}

// ---- the hardware backend, only ever with privilege dropped ----

TEST(HardwareRefusal, WithoutPrivilegeNoPortIsTouched) {
    if (std::string why = platform_test::cannot_drop_privilege(); !why.empty()) GTEST_SKIP() << why;
    TempDir tmp;
    const std::string probe = platform_test::probe_for_everyone(tmp);
    const std::string drop = platform_test::kAsNobody;

    // The kernel refuses the unprivileged user, or, built without port
    // access for programs, everyone.
    const std::string refusals[] = {
        "platform_probe: cannot get I/O port access (iopl: Operation not permitted);\n"
        "run as root (to rehearse without hardware: QEL_BOARD=DIR, see qelboard(1))\n",
        "platform_probe: cannot get I/O port access (iopl: Function not implemented);\n"
        "this kernel gives programs no I/O port access\n",
    };
    for (int status : {1, 2}) {
        RunResult r = run_probe(status == 1 ? "" : "--fail-status 2", {}, drop, probe);
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_TRUE(r.err == refusals[0] || r.err == refusals[1]) << r.err;
        EXPECT_EQ(r.out, "") << "no port was read";
    }
}

}  // namespace
