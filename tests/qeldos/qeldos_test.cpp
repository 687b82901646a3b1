// qeldos against small programs that each do one thing: what it serves
// comes out as DOS gives it, what it does not serve stops the run with 125
// and one line, and the flat-mode entry is checked against its table.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace qeltest;

namespace {

std::string com(const std::string& name) { return std::string(QEL_TEST_COM_DIR) + "/" + name + ".COM"; }

struct Dos {
    TempDir tmp;
    std::string board = make_board(tmp, "DA13");
    std::string trace = tmp / "trace";

    RunResult run(const std::vector<std::string>& args) {
        return run_tool("qeldos", args, {{"QEL_BOARD", board}, {"QEL_TRACE", trace}}, tmp.path().string());
    }
};

TEST(Qeldos, FileFunctionsAnswerAsDos) {
    Dos dos;
    std::filesystem::create_directory(dos.tmp / "SUB");
    write_file(dos.tmp / "SUB/Mixed.TXT", "x");
    ASSERT_EQ(mkfifo((dos.tmp / "FIFO").c_str(), 0600), 0);
    write_file(dos.tmp / "BIG.BIN", "");
    std::filesystem::resize_file(dos.tmp / "BIG.BIN", (1ull << 32) + 0x1000);  // sparse
    RunResult r = dos.run({com("FILES")});
    EXPECT_EQ(r.out,
              "create=0005\nwrite=0003\nseek_end=0003\nclose=0000\n"
              "open_read=0005\nread=0003\nseek_set=0001\nread_again=0002\nabcbc\nfile_device_bit=0\n"
              "create_new_existing=error 50\ncreate_new=0005\n"
              "attr_folder=0010\nattr_missing=error 02\n"
              "open_nul=0005\nnul_device_bit=1\n"
              "rename_over=error 05\nrename=0000\ndelete=0000\ndelete_again=error 02\n"
              "open_nocase=0006\nopen_missing=error 02\n"
              "open_board_flash=0007\nboard_device_bit=1\ncreate_new_board_state=error 50\n"
              "rename_board_flash=error 05\ndelete_board_lock=error 05\n"
              "open_fifo=0007\nfifo_device_bit=1\nrename_fifo=error 05\ndelete_fifo=error 05\n"
              "open_big=0008\nseek_big_end=error 19\ntell_big=0010\n");
    EXPECT_TRUE(std::filesystem::is_fifo(dos.tmp / "FIFO"));
    EXPECT_FALSE(std::filesystem::exists(dos.tmp / "MOVED"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dos.tmp / "C.TMP"), "");  // made new, closed, kept
    EXPECT_FALSE(std::filesystem::exists(dos.tmp / "A.TMP"));
    EXPECT_FALSE(std::filesystem::exists(dos.tmp / "B.TMP"));
    EXPECT_EQ(show_board(dos.board)["chip"], "W25X40") << "the board's files are untouched";
}

// The tick and PIT count give back the board's clock to the millisecond:
// 0 at the start, the wait's milliseconds (rounded up) after it, in delay
// lines of the trace; the PIT itself is never traced. A wait of 100 ms is
// one delay; the longest CX:DX can ask for, 4294967295 us, is as many
// delays of 65535 ms as it takes.
TEST(Qeldos, ClockAndWaitFollowTheBoard) {
    struct Case {
        const char* program;
        unsigned long long waited_ms;
        std::vector<std::string> delays;
    };
    std::vector<std::string> longest(65, "delay 65535");
    longest.push_back("delay 35193");
    const Case cases[] = {
        {"CLOCK", 100, {"delay 100"}},
        {"CLOCK_MAX", 4294968, longest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        Dos dos;
        RunResult r = dos.run({com(c.program)});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<unsigned long long> ms;
        for (const auto& line : lines(r.out)) {
            unsigned long long tick = std::stoull(line.substr(5, 8), nullptr, 16);
            unsigned long long count = std::stoull(line.substr(20, 4), nullptr, 16);
            unsigned long long pit = tick * 65536 + (65536 - (count == 0 ? 65536 : count));
            ms.push_back(pit * 1000 / 1193182);
        }
        EXPECT_EQ(ms, (std::vector<unsigned long long>{0, c.waited_ms, c.waited_ms})) << r.out;
        auto trace = lines(read_file(dos.trace));
        ASSERT_EQ(trace.size(), c.delays.size() + 1);
        EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.end() - 1), c.delays);
        EXPECT_EQ(trace.back().substr(0, 8), "in8 0066");
    }
}

struct Refusal {
    const char* program;
    const char* option;
    const char* line;
};

// Each ends the run with 125 and its one line; nothing of it reaches the board.
TEST(Qeldos, WhatItDoesNotServeStopsTheRun) {
    const Refusal cases[] = {
        {"FAULTS", "i", "qeldos: INT 10h is not served"},
        {"FAULTS", "u", "qeldos: INT 21h AH=09h is not served"},
        {"FAULTS", "w", "qeldos: the program ran into memory it does not own at 2000:0000 (a wild jump)"},
        {"FAULTS", "p", "qeldos: 16-bit IN from port 0066 is not served"},
        {"FAULTS", "m", "qeldos: a read of memory at 00200000 before the flat-mode entry"},
        {"FAULTS", "l", "qeldos: a read of memory at 000B8000 that neither the program nor the board owns"},
        {"FAULTS", "t", "qeldos: PIT counter 0 was left in mode 2; the BIOS had set mode 3"},
        {"FLAT_ACC", "", "qeldos: flat-mode entry: descriptor 0x10 access is 0x92, not 0x93"},
        {"FLAT_32", "", "qeldos: flat-mode entry: descriptor 0x08 granularity/size byte is 0x40, not 0x00"},
        {"FLAT_LIM", "", "qeldos: flat-mode entry: the descriptor table limit is 0x0017, not 0x0018"},
        {"FLAT_BAS", "", "qeldos: flat-mode entry: descriptor 0x08 base is 0x00000000, not 0x00010000"},
        {"FLAT_JMP", "", "qeldos: flat-mode entry: PE was cleared before a far jump through 0x08"},
        {"FLAT_FS", "", "qeldos: flat-mode entry: FS was not loaded with 0x10 while PE was set"},
        {"FLAT_SEL", "", "qeldos: flat-mode entry: DS was loaded with 0x0008 while PE was set, not 0x10"},
        {"CTRLC", "k", "qeldos: INT 23h was not put back before the exit"},
        {"CTRLC", "l", "qeldos: a Ctrl-C key (2E03) was left in the BIOS keyboard buffer: DOS takes it as a second "
                       "one after the exit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.option);
        Dos dos;
        std::vector<std::string> args{com(c.program)};
        if (*c.option) args.push_back(c.option);
        if (std::string(c.program) == "CTRLC") args.insert(args.begin(), {"--ctrl-c-after", "3"});
        RunResult r = dos.run(args);
        EXPECT_EQ(r.status, 125);
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.substr(0, std::string(c.line).size()), c.line) << r.err;
        EXPECT_EQ(read_file(dos.trace).find("flat"), std::string::npos);
        EXPECT_EQ(read_file(dos.trace).find("rd32"), std::string::npos);
    }
}

// Each refused before anything runs: 125, the line and the usage.
TEST(Qeldos, OptionsOutsideTheirRangeAreRefused) {
    const std::vector<std::vector<std::string>> cases = {
        {"--dos-version", "3"},       {"--dos-version", "3.100"}, {"--dos-version", "x.1"},
        {"--pit-mode", "4"},          {"--pit-mode", ""},         {"--ctrl-break-after", "-1"},
        {"--fail-status", "256"},     {"--ctrl-c-after"},         {"--floppy"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options[0]);
        Dos dos;
        std::vector<std::string> args = options;
        args.push_back(com("FAULTS"));
        RunResult r = dos.run(args);
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("qeldos: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "usage: qeldos")) << r.err;
        EXPECT_EQ(read_file(dos.trace), "");
    }
}

// A FIFO given as the program is never read: nothing would end the read. A
// name that is not there is said to be missing, and a UEFI program (a PE
// image) is named as one, for qelefi to run.
TEST(Qeldos, ProgramThatIsNotAFileIsRefused) {
    Dos dos;
    const std::string fifo = dos.tmp / "FIFO.COM";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string uefi = program("efi/QELFLASH.EFI");
    const struct {
        std::string program;
        std::string why;
    } cases[] = {
        {fifo, "not a file a DOS program can be read from"},
        {dos.tmp / "NONE.COM", "no such file"},
        {uefi, "a UEFI program: run it with qelefi"},
    };
    for (const auto& c : cases) {
        if (c.program == uefi && !efi_programs_built()) continue;
        SCOPED_TRACE(c.program);
        RunResult r = dos.run({c.program, "/GETID"});
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, "qeldos: " + c.program + ": " + c.why + "\n");
        EXPECT_EQ(read_file(dos.trace), "");
    }
}

TEST(Qeldos, FlatEntryDoneRightReachesTheBoardsMemory) {
    Dos dos;
    RunResult r = dos.run({com("FLAT")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dos.trace), "flat\nrd32 00200000 FFFFFFFF\nwr32 00200000 FFFFFFFF\n");
}

TEST(Qeldos, CommandTailLongerThanDosTakesIsRefused) {
    Dos dos;
    RunResult r = dos.run({com("FAULTS"), std::string(126, 'x')});
    EXPECT_EQ(r.status, 125) << r.err;
    EXPECT_EQ(r.err, "qeldos: the command tail is 127 bytes; DOS takes at most 126\n");
    r = dos.run({com("FAULTS"), std::string(125, 'x')});
    EXPECT_EQ(r.status, 9) << r.err;
}

// A board that cannot be opened is refused with the platform's own line and
// the program's failure status, after what the program printed before it.
TEST(Qeldos, MissingBoardIsRefusedAsOnLinux) {
    TempDir tmp;
    std::string missing = tmp / "none";
    RunResult linux_run = run_tool("usbkeys", {"-d"}, {{"QEL_BOARD", missing}});
    RunResult r = run_tool("qeldos", {"--fail-status", "2", com("FAULTS"), "b"}, {{"QEL_BOARD", missing}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "before the board\n");
    EXPECT_EQ(r.err, as_said_by("qeldos", linux_run.err));
    EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
}

// INT 23h arrives through the program's vector after exactly N port
// accesses, at an instruction boundary, and the program goes on from there.
TEST(Qeldos, CtrlCAfterNPortAccesses) {
    for (int n : {1, 10, 57}) {
        Dos dos;
        RunResult r = dos.run({"--ctrl-c-after", std::to_string(n), com("CTRLC")});
        char expected[32];
        std::snprintf(expected, sizeof expected, "reads=%08X\n", n);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 7) << r.err;
        EXPECT_EQ(lines(read_file(dos.trace)).size(), static_cast<size_t>(n));
    }
    // Without its own handler, DOS ends the program where it is.
    Dos dos;
    RunResult r = dos.run({"--ctrl-c-after", "1", com("FAULTS"), "b"});
    EXPECT_EQ(r.out, "before the board\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "qeldos: Ctrl-C before the program took INT 23h: DOS ended it\n");
}

TEST(Qeldos, StatsReportThePeakStackUse) {
    Dos dos;
    RunResult r = dos.run({"--stats", com("FAULTS"), "s"});
    EXPECT_EQ(r.status, 0) << r.err;
    unsigned image = 0, peak = 0, free = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "qeldos: image %u bytes, stack peak %u bytes, %u bytes free", &image,
                          &peak, &free),
              3)
        << r.err;
    EXPECT_GE(peak, 17u * 256);   // 17 frames of 256 bytes
    EXPECT_LT(peak, 17u * 512);
    EXPECT_GT(free, 0x10000 - 0x100 - image - peak - 64);
}

}  // namespace
