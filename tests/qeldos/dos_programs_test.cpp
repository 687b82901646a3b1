// The DOS programs themselves under qeldos, for what only the DOS build
// has: Ctrl-C and Ctrl-Break at any moment of a run, the DOS they start on
// (its version, its PIT, a closed console, the one drive they see), and the
// stack a program needs inside its one 64 KB segment.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using namespace qeltest;

namespace {

constexpr size_t kImage = 0x10000;  // the whole SST25VF512A

std::string com(const std::string& name) { return program("dos/" + name + ".COM"); }

RunResult qeldos(const FlashBoard& board, std::vector<std::string> args) {
    return run_tool("qeldos", args, {{"QEL_BOARD", board.dir()}}, board.file(""));
}

struct Stats {
    unsigned image = 0, peak = 0, free = 0;
    unsigned long long accesses = 0;
};

Stats stats_of(const std::string& err) {
    Stats s;
    auto at = err.find("qeldos: image ");
    if (at != std::string::npos)
        std::sscanf(err.c_str() + at, "qeldos: image %u bytes, stack peak %u bytes, %u bytes free, %llu port accesses",
                    &s.image, &s.peak, &s.free, &s.accesses);
    return s;
}

struct CtrlCCase {
    const char* name;
    std::vector<std::string> args;
    double share;  // of the port accesses of the whole run
    const char* key = "--ctrl-c-after";
};

// Before the flash changes Ctrl-C stops the run: one line, the EC runs
// again, the old dump stays, nothing half-made is left. Once the flash is
// changing it waits: one line, and the run completes with the image in place.
// Either way the key is gone from the BIOS keyboard buffer when the program
// exits (qeldos stops a run that leaves it for DOS to act on again).
TEST(DosCtrlC, StopsBeforeTheFlashChangesOrFinishesFirst) {
    QEL_NEEDS_DOS_PROGRAMS();
    const CtrlCCase cases[] = {
        {"dump early", {"/DUMP", "dump.bin"}, 0.1},
        {"dump late", {"/DUMP", "dump.bin"}, 0.9},
        {"flash while erasing", {"/FLASH", "fw.bin"}, 0.02},
        {"flash while programming", {"/FLASH", "fw.bin"}, 0.5},
        {"flash while reading back", {"/FLASH", "fw.bin"}, 0.95},
        {"dump, Ctrl-Break", {"/DUMP", "dump.bin"}, 0.3, "--ctrl-break-after"},
        {"flash, Ctrl-Break", {"/FLASH", "fw.bin"}, 0.5, "--ctrl-break-after"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = pattern(kImage, 8);
        std::vector<std::string> args{"--stats", com("QELFLASH")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        unsigned long long whole = 0;
        {
            FlashBoard board("BF48", {}, pattern(kImage, 7));
            write_file(board.file("fw.bin"), image);
            whole = stats_of(qeldos(board, args).err).accesses;
            ASSERT_GT(whole, 1000u);
        }
        FlashBoard board("BF48", {}, pattern(kImage, 7));
        write_file(board.file("fw.bin"), image);
        write_file(board.file("dump.bin"), "older dump");
        const std::vector<std::string> before = names_in(board.file(""));
        args.insert(args.begin(), {c.key, std::to_string(static_cast<unsigned long long>(whole * c.share))});
        RunResult r = qeldos(board, args);
        EXPECT_EQ(board.show()["ec_reset"], "0");
        if (c.args[0] == "/FLASH") {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "\r\nInterrupt received: it waits until the flash is consistent,\r\n"
                                        "the run goes on to its end !!!\r\n"))
                << r.out;
            EXPECT_TRUE(contains(r.out, "Operation OK, system Halt...\r\n"));
            EXPECT_TRUE(board.flash() == image);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "R\r\nInterrupted: stopped before the flash was changed !!!\r\n")) << r.out;
            EXPECT_FALSE(contains(r.out, "Operation OK"));
            EXPECT_TRUE(read_file(board.file("dump.bin")) == "older dump");
            EXPECT_TRUE(board.flash() == pattern(kImage, 7));
        }
        EXPECT_EQ(names_in(board.file("")), before) << "no file made or left by the run";
    }
}

// usbkeys only notes an interrupt and ends as usual after its pause, with
// the status of the switch it made and no key left behind.
TEST(DosCtrlC, UsbkeysEndsAsUsualAndLeavesNoKey) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const char* key : {"--ctrl-c-after", "--ctrl-break-after"}) {
        SCOPED_TRACE(key);
        FlashBoard board("DA13");
        RunResult r = qeldos(board, {key, "6", com("USBKEYS"), "-d"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(contains(r.out, "OHCI KB Disable ok.\n")) << r.out;
        EXPECT_EQ(board.show()["hc0"], "0x000000BB");
    }
}

// A DOS older than 3.1 is refused before anything is touched: one line on
// standard error, the program's failure status, no access to the board.
TEST(DosStart, OlderDosIsRefusedBeforeAnything) {
    QEL_NEEDS_DOS_PROGRAMS();
    const std::string refusal = "Wrong DOS version: this program needs DOS 3.1 or later\r\n";
    struct Case {
        const char* version;
        const char* program;
        std::vector<std::string> args;
        int status;
        bool refused;
    } cases[] = {
        {"3.0", "QELFLASH", {"/GETID"}, 1, true},   {"2.11", "QELFLASH", {"/FLASH", "fw.bin"}, 1, true},
        {"3.0", "USBKEYS", {"-d"}, 2, true},        {"2.11", "USBKEYS", {"-e"}, 2, true},
        {"3.1", "QELFLASH", {"/GETID"}, 0, false},  {"3.10", "USBKEYS", {"-e"}, 0, false},
        {"6.22", "QELFLASH", {"/GETID"}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " on DOS " + c.version);
        FlashBoard board("DA13");
        write_file(board.file("fw.bin"), pattern(0x1000, 3));
        const std::string flash = board.flash(), state = read_file(board.dir() + "/state.bin");
        std::vector<std::string> args{"--dos-version", c.version, com(c.program)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run_tool("qeldos", args, {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", board.file("trace")}},
                               board.file(""));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.refused) {
            EXPECT_EQ(r.err, refusal);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_file(board.file("trace")), "");
            EXPECT_TRUE(read_file(board.dir() + "/state.bin") == state) << "the board was not even opened";
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_NE(read_file(board.file("trace")), "");
        }
        EXPECT_TRUE(board.flash() == flash);
    }
}

// A run refused before its first hardware access (the usage) opens no
// board and starts no trace, the clock's read-back of the PIT included.
TEST(DosStart, ARefusedCommandLineTouchesNoBoard) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const char* mode : {"2", "3"}) {
        for (const char* tool : {"QELFLASH", "USBKEYS"}) {
            SCOPED_TRACE(std::string(tool) + " --pit-mode " + mode);
            FlashBoard board("DA13");
            const std::string state = read_file(board.dir() + "/state.bin");
            RunResult r = run_tool("qeldos", {"--pit-mode", mode, com(tool)},
                                   {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", board.file("trace")}}, board.file(""));
            EXPECT_EQ(r.status, std::string(tool) == "QELFLASH" ? 1 : 2) << r.err;
            EXPECT_FALSE(fs::exists(board.file("trace")));
            EXPECT_TRUE(read_file(board.dir() + "/state.bin") == state);
        }
    }
}

// The programs leave PIT counter 0 in the mode the BIOS set (qeldos stops a
// run that does not), also when the timer has no read-back command and the
// layer has to take the BIOS's mode 3 for granted.
TEST(DosPit, EveryRunLeavesCounter0AsTheBiosSetIt) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const char* mode : {"2", "3", "8253"}) {
        for (const auto& run : std::vector<std::vector<std::string>>{{"QELFLASH", "/GETID"}, {"QELFLASH", "/X"},
                                                                      {"USBKEYS", "-d"}, {"USBKEYS"}}) {
            SCOPED_TRACE(std::string("--pit-mode ") + mode + " " + run[0]);
            FlashBoard board("DA13");
            std::vector<std::string> args{"--pit-mode", mode, com(run[0])};
            args.insert(args.end(), run.begin() + 1, run.end());
            RunResult r = qeldos(board, args);
            EXPECT_NE(r.status, 125) << r.err;
            EXPECT_EQ(r.err.find("qeldos:"), std::string::npos) << r.err;
        }
    }
}

// Started with a console descriptor closed, qeldos starts the program with
// that DOS handle closed, as DOS would: the program puts NUL there before it
// opens any file, so its console text never lands in the dump or in one of
// the board's files, and the dump is the flash byte for byte.
TEST(DosConsole, ClosedConsoleNeverWritesIntoAFile) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const char* closing : {">&-", "2>&-", "<&-", "<&- >&- 2>&-"}) {
        for (const char* command : {"/DUMP", "/GETID"}) {
            SCOPED_TRACE(std::string(command) + " " + closing);
            FlashBoard board("BF48", {}, pattern(kImage, 7));
            const std::vector<std::string> board_files = names_in(board.dir());
            std::string line = "cd '" + board.file("") + "' && '" + program("qeldos") + "' '" + com("QELFLASH") +
                               "' " + command + (std::string(command) == "/DUMP" ? " y.bin " : " ") + closing;
            RunResult r = run_shell(line, {{"QEL_BOARD", board.dir()}});
            EXPECT_EQ(r.status, 0) << r.err;
            if (std::string(command) == "/DUMP") {
                EXPECT_TRUE(read_file(board.file("y.bin")) == board.flash());
            }
            EXPECT_TRUE(board.flash() == pattern(kImage, 7));
            EXPECT_EQ(names_in(board.dir()), board_files);
            EXPECT_EQ(board.show()["ec_reset"], "0");
        }
    }
}

// On a terminal qeldos gives the program the DOS console, a character
// device, and every line the programs print there ends in "\r\n"; on a
// pipe or a file it gives a redirected file, which gets the bytes as the
// Linux build prints them, bare "\n" and all.
TEST(DosConsole, ACharacterDeviceGetsCrLfAFileTheBytesAsPrinted) {
    QEL_NEEDS_DOS_PROGRAMS();
    const struct {
        const char* tool;
        std::vector<std::string> args;
        const char* bare;  // a line the program ends in "\n" alone
    } cases[] = {
        {"usbkeys", {}, " options list: \n"},
        {"qelflash", {}, "qelflash: no command given\n"},
        {"qelflash", {"/FLASH", "fw.bin"}, "file size <0x1000 Bytes>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + (c.args.empty() ? std::string() : " " + c.args[0]));
        FlashBoard board("BF48", {"--no-ec"});
        write_file(board.file("fw.bin"), pattern(0x1000, 2));
        const Env env{{"QEL_BOARD", board.dir()}};
        std::vector<std::string> argv{program("qeldos"), com(std::string(c.tool) == "usbkeys" ? "USBKEYS" : "QELFLASH")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult file = run_command(argv, env, board.file(""));
        RunResult linux_run = run_tool_in(ToolBuild::linux_build, c.tool, c.args, env, board.file(""));
        RunResult screen = run_on_terminals(argv, env, board.file(""));
        EXPECT_EQ(without_build_stamp(file.out), without_build_stamp(linux_run.out));
        EXPECT_EQ(file.err, linux_run.err);
        EXPECT_TRUE(contains(file.out + file.err, c.bare));
        EXPECT_EQ(screen.status, file.status);
        EXPECT_EQ(screen.out, as_on_screen(file.out));
        EXPECT_EQ(screen.err, as_on_screen(file.err));
        EXPECT_FALSE(contains(screen.out + screen.err, c.bare));
    }
}

// The program's one drive, C:, is the folder qeldos runs in, and its names
// follow FreeDOS's rule (8.3, a longer name refused). Every case runs in
// drive/ below a parent folder holding files of the same names; whatever
// the name, nothing outside drive/ is made, changed, renamed or removed,
// and no temporary file is left anywhere.
struct DriveCase {
    const char* command;
    std::string name;  // as typed at the DOS prompt
    int status;
    std::string made;  // what the dump became inside drive/, or nothing
};

std::map<std::string, std::string> outside_files(const fs::path& parent) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.path().filename() == "drive") continue;
        files[entry.path().filename().string()] = read_file(entry.path().string());
    }
    return files;
}

void expect_no_temporary_file(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string().rfind("~QEL", 0), 0u) << "left behind: " << entry.path();
    }
}

TEST(DosDrive, NamesReachOnlyTheFolderQeldosRunsIn) {
    QEL_NEEDS_DOS_PROGRAMS();
    const DriveCase cases[] = {
        {"/DUMP", "C:\\X.BIN", 0, "X.BIN"},
        {"/DUMP", "\\X.BIN", 0, "X.BIN"},
        {"/DUMP", "x.bin", 0, "x.bin"},
        {"/DUMP", "C:\\SUB\\..\\X.BIN", 0, "X.BIN"},
        {"/DUMP", "sub\\x.bin", 0, "sub/x.bin"},
        {"/DUMP", "..\\X.BIN", 1, ""},
        {"/DUMP", "C:..\\X.BIN", 1, ""},
        {"/DUMP", "SUB\\..\\..\\X.BIN", 1, ""},
        {"/DUMP", "\\..\\X.BIN", 1, ""},
        {"/DUMP", "A:\\X.BIN", 1, ""},
        {"/DUMP", "LONGNAMEFILE.BIN", 1, ""},
        {"/DUMP", "ec-firmware.bin", 1, ""},
        {"/DUMP", "OUT.BIN", 1, ""},    // a symbolic link to the parent's OUT.BIN
        {"/DUMP", "UP\\X.BIN", 1, ""},  // a symbolic link to the parent folder
        {"/FLASH", "..\\X.BIN", 1, ""},
        {"/FLASH", "UP\\X.BIN", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.name);
        TempDir tmp;
        const fs::path drive = tmp.path() / "drive";
        fs::create_directories(drive / "sub");
        write_file(tmp / "X.BIN", pattern(0x100, 1));
        write_file(tmp / "OUT.BIN", pattern(0x100, 2));
        fs::create_symlink("../OUT.BIN", drive / "OUT.BIN");
        fs::create_directory_symlink("..", drive / "UP");
        std::string board = make_board(tmp, "BF48", {"--image", tmp / "X.BIN"}, "drive/board");
        const auto outside = outside_files(tmp.path());
        const std::vector<std::string> inside = names_in(drive.string());
        RunResult r = run_tool("qeldos", {com("QELFLASH"), c.command, c.name}, {{"QEL_BOARD", board}},
                               drive.string());
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(outside_files(tmp.path()), outside);
        EXPECT_EQ(fs::read_symlink(drive / "OUT.BIN"), "../OUT.BIN");
        expect_no_temporary_file(tmp.path());
        if (!c.made.empty()) {
            EXPECT_TRUE(read_file((drive / c.made).string()) == read_file(board + "/flash.bin"));
        } else {
            EXPECT_TRUE(contains(r.out, " : " + c.name + " => Failed !!!\r\n")) << r.out;
            EXPECT_EQ(names_in(drive.string()), inside);
            EXPECT_TRUE(names_in((drive / "sub").string()).empty());
        }
    }
}

// Two host files whose names DOS folds to one: the program cannot tell them
// apart, so qeldos stops at the first call that names them, before either
// changes or a temporary file is made.
TEST(DosDrive, TwoHostNamesOfOneDosNameStopTheRun) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const char* command : {"/DUMP", "/FLASH"}) {
        SCOPED_TRACE(command);
        FlashBoard board("BF48", {}, pattern(kImage, 7));
        write_file(board.file("ec.bin"), "lower");
        write_file(board.file("EC.BIN"), "upper");
        const std::vector<std::string> before = names_in(board.file(""));
        RunResult r = qeldos(board, {com("QELFLASH"), command, "EC.BIN"});
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, "qeldos: EC.BIN names two files of the folder, EC.BIN and ec.bin: a DOS drive holds a "
                         "name once\n");
        EXPECT_EQ(read_file(board.file("ec.bin")), "lower");
        EXPECT_EQ(read_file(board.file("EC.BIN")), "upper");
        EXPECT_EQ(names_in(board.file("")), before);
        EXPECT_EQ(board.show()["ec_reset"], "0");
        EXPECT_TRUE(board.flash() == pattern(kImage, 7));
    }
}

// A board that cannot be opened ends both builds alike: the platform's own
// line, the failure status, and no file left behind by the run.
TEST(DosBoard, MissingBoardEndsTheRunAsOnLinux) {
    QEL_NEEDS_DOS_PROGRAMS();
    const std::vector<std::vector<std::string>> runs = {
        {"qelflash", "/DUMP", "d.bin"}, {"qelflash", "/FLASH", "fw.bin"}, {"qelflash", "/GETID"}, {"usbkeys", "-d"}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run[0] + " " + run[1]);
        RunResult results[2];
        std::vector<std::string> left[2];
        for (ToolBuild build : {ToolBuild::linux_build, ToolBuild::dos_build}) {
            TempDir tmp;
            write_file(tmp / "fw.bin", pattern(0x1000, 5));
            int side = build == ToolBuild::dos_build;
            results[side] = run_tool_in(build, run[0], {run.begin() + 1, run.end()}, {{"QEL_BOARD", "none"}},
                                        tmp.path().string());
            left[side] = names_in(tmp.path().string());
        }
        EXPECT_EQ(results[1].status, results[0].status);
        EXPECT_EQ(results[1].err, as_said_by("qeldos", results[0].err));
        EXPECT_EQ(left[1], left[0]);
        EXPECT_EQ(left[1], std::vector<std::string>{"fw.bin"});
    }
}

// A board another run holds is refused in the same line by both builds,
// and the run holding it goes on undisturbed.
TEST(DosBoard, BusyBoardIsRefusedAsOnLinux) {
    QEL_NEEDS_DOS_PROGRAMS();
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    HeldRun holder(board, {"/DUMP", "held.bin"});
    ASSERT_TRUE(holder.until([&holder] { return holder.trace().size() > 1000; }));
    for (const char* tool : {"qelflash", "usbkeys"}) {
        SCOPED_TRACE(tool);
        std::vector<std::string> args = std::string(tool) == "qelflash" ? std::vector<std::string>{"/GETID"}
                                                                       : std::vector<std::string>{"-d"};
        Env env{{"QEL_BOARD", board.dir()}};
        RunResult linux_run = run_tool_in(ToolBuild::linux_build, tool, args, env, board.file(""));
        RunResult dos_run = run_tool_in(ToolBuild::dos_build, tool, args, env, board.file(""));
        EXPECT_NE(linux_run.status, 0);
        EXPECT_EQ(dos_run.status, linux_run.status);
        EXPECT_EQ(dos_run.err, as_said_by("qeldos", linux_run.err));
        EXPECT_EQ(lines(dos_run.err).size(), 1u) << dos_run.err;
    }
    EXPECT_EQ(holder.send(0).status, 0);
    EXPECT_TRUE(read_file(board.file("held.bin")) == board.flash());
}

// Code, data and the deepest stack of every command leave 16 KB of the
// segment untouched, so a DOS with less room or a deeper call never
// overwrites the program.
TEST(DosStack, EveryCommandLeaves16KbFree) {
    QEL_NEEDS_DOS_PROGRAMS();
    for (const auto& run : kEveryCommand) {
        std::string what;
        for (const auto& word : run) what += word + " ";
        SCOPED_TRACE(what);
        FlashBoard board("DA13");
        write_file(board.file("fw.bin"), pattern(0x20000, 3));
        std::vector<std::string> args{"--stats", com(run[0])};
        args.insert(args.end(), run.begin() + 1, run.end());
        RunResult r = qeldos(board, args);
        Stats s = stats_of(r.err);
        ASSERT_GT(s.image, 0u) << r.err;
        EXPECT_GT(s.peak, 0u);
        EXPECT_GE(s.free, 16u * 1024) << "image " << s.image << ", stack peak " << s.peak;
    }
}

}  // namespace
