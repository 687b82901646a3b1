// The boot stick's launcher under qelefi, as firmware boots it: the stick's
// folder is FS0: and holds the two tools and QEL.CMD; the launcher runs
// QEL.CMD's commands on the board, shows and logs what they print, stops at
// the first failure and powers the machine off, its status the run's
// (qelefi's exit status).
#include "boot_stick.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qeltest;

namespace {

std::string efi(const std::string& name) { return program("efi/" + name + ".EFI"); }

// A stick with the tools and QEL.CMD (none when cmd is null), and a board.
struct Stick {
    explicit Stick(const char* cmd, const std::string& chip = "DA13", const std::vector<std::string>& board_options = {})
        : board(chip, board_options, pattern(0x80000, 2)) {
        fs::create_directories(folder());
        for (const char* tool : {"QELFLASH", "USBKEYS"}) fs::copy_file(efi(tool), folder() + "/" + tool + ".EFI");
        if (cmd) write_file(folder() + "/QEL.CMD", cmd);
    }

    std::string folder() const { return tmp / "stick"; }
    std::string log() const { return read_file(folder() + "/QEL.LOG"); }
    std::string trace() const { return read_file(tmp / "trace"); }

    // One boot of the stick; options are qelefi's (--key, --volume-free...).
    RunResult boot(std::vector<std::string> options = {}) {
        options.insert(options.begin(), "--boot-option");
        options.push_back(efi("QELBOOT"));
        return run_tool("qelefi", options, {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", tmp / "trace"}}, folder());
    }

    TempDir tmp;
    FlashBoard board;
};

void expect_shows(const std::string& out, const std::vector<std::string>& texts) {
    for (const auto& text : texts) EXPECT_TRUE(contains(out, text)) << "missing: " << text << "\nin:\n" << out;
}

// The closing report's times of day are each board's own.
std::string without_times(std::string text) {
    for (const char* marker : {"Start Time : ", "Stop  Time : "})
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
            text.replace(at + std::string(marker).size(), 11, "<time of day>");
    return text;
}

constexpr char kNothingRun[] = "Nothing was run: correct QEL.CMD (README.TXT says how), then boot the stick\r\nagain.\r\n";
constexpr char kUnedited[] = "QEL.CMD holds no command, so nothing was run. To use the stick, edit QEL.CMD\r\n";

// Each QEL.CMD as a user may write it: what the launcher says, its status,
// and whether anything reached the board. The log holds exactly what the
// screen showed, and every line of it fits an 80-column screen (79
// characters and the CR).
TEST(Qelboot, CommandFilesAsUsersWriteThem) {
    const std::string long_line = "QELFLASH /DUMP " + std::string(186, 'A');  // 201 characters
    std::string seventeen;
    for (int i = 0; i < 17; ++i) seventeen += "QELFLASH /GETID\r\n";
    const struct Case {
        const char* name;
        std::string cmd;  // "-" for no QEL.CMD
        int status;
        bool runs;
        std::vector<std::string> shows;
    } cases[] = {
        {"empty file", "", 0, false, {kUnedited}},
        {"comments only", "# QEL.CMD\r\n#QELFLASH /GETID\r\n\r\n   \r\n", 0, false, {kUnedited}},
        {"no QEL.CMD", "-", 1, false, {"There is no QEL.CMD in the stick's root, so nothing was run.\r\n"}},
        {"one command", "QELFLASH /GETID\r\n", 0, true,
         {"QELFLASH.EFI: ", ">>> 1/1  QELFLASH /GETID\r\n", "<<< 1/1  exit status 0 (the run completed), ",
          "  OK       line 1: QELFLASH /GETID\r\n", "Before the machine runs again, remove all power", "Powering off.\r\n"}},
        {"as typed elsewhere", "\xEF\xBB\xBFqelflash.efi\t/getid   # identify\n# Gr\xC3\xBC\xC3\x9F" "e\nusbkeys -e", 0,
         true,
         {">>> 1/2  qelflash.efi /getid\r\n", "<<< 1/2  exit status 0 (the run completed), ",
          "<<< 2/2  exit status 0 (the keyboard was enabled), ", "  OK       line 3: usbkeys -e\r\n"}},
        {"a long line", "QELFLASH /GETID\r\n" + long_line + "\r\n", 1, false,
         {"QEL.CMD line 2: the command is longer than 200 characters\r\n", kNothingRun}},
        {"a program not on the stick", "QELFLASH /GETID\r\nUSBKEY -e\r\n", 1, false,
         {"QEL.CMD line 2: USBKEY.EFI is not on the stick (its root holds the programs)\r\n", kNothingRun}},
        {"a non-ASCII line", "QELFLASH /DUMP M\xC3\x84RZ.BIN\r\n", 1, false,
         {"QEL.CMD line 1: the byte C3 in column 17 is not ASCII text\r\n", kNothingRun}},
        {"no program's name", "/GETID\r\n", 1, false,
         {"QEL.CMD line 1: \"/GETID\" does not start with a program's name\r\n(a program of the stick's root: up "
          "to 8 letters or digits, such as QELFLASH)\r\n"}},
        {"the launcher itself", "QELBOOT\r\n", 1, false,
         {"QEL.CMD line 1: QELBOOT.EFI is this launcher, which does not run itself\r\n"}},
        {"saved as UTF-16", std::string("\xFF\xFEQ\0E\0L\0", 8), 1, false,
         {"QEL.CMD is saved as UTF-16 (Unicode); save it as plain ASCII text\r\n", kNothingRun}},
        {"too many commands", seventeen, 1, false, {"QEL.CMD line 17: more than 16 commands\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stick stick(c.cmd == "-" ? nullptr : c.cmd.c_str());
        RunResult r = stick.boot();
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        expect_shows(r.out, c.shows);
        expect_shows(r.out, {"===== QELBOOT " QEL_VERSION ": the commands of QEL.CMD =====\r\n", "Secure Boot off\r\n",
                             "Press a key to power off; without one it powers off in 60 s.\r\n"});
        EXPECT_EQ(contains(r.out, ">>> "), c.runs);
        EXPECT_EQ(stick.trace().empty(), !c.runs) << "the board is touched only by commands that run";
        EXPECT_EQ(stick.log(), r.out) << "QEL.LOG holds what the screen showed";
        for (const auto& line : lines(r.out)) EXPECT_LE(line.size(), 80u) << "wider than the screen: " << line;
    }
}

// The tools run from the stick as they run alone: the same board, the same
// trace, the same text (its line ends as the screen shows them), in the
// order of QEL.CMD; a dump lands on the stick beside QEL.CMD.
TEST(Qelboot, DumpThenFlashRunsAsTheToolsRunAlone) {
    const char* cmd = "QELFLASH /DUMP BACKUP.BIN\r\nQELFLASH /FLASH EC.BIN\r\nUSBKEYS -d\r\n";
    const std::vector<std::vector<std::string>> alone = {
        {"QELFLASH", "/DUMP", "BACKUP.BIN"}, {"QELFLASH", "/FLASH", "EC.BIN"}, {"USBKEYS", "-d"}};
    const std::string image = pattern(0x30000, 9);
    Stick stick(cmd), by_hand(nullptr);
    for (Stick* s : {&stick, &by_hand}) write_file(s->folder() + "/EC.BIN", image);
    const std::string before = stick.board.flash();

    RunResult r = stick.boot();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string outputs;
    for (size_t i = 0; i < alone.size(); ++i) {
        std::vector<std::string> args{"--boot-option", by_hand.folder() + "/" + alone[i][0] + ".EFI"};
        args.insert(args.end(), alone[i].begin() + 1, alone[i].end());
        RunResult one = run_tool("qelefi", args, {{"QEL_BOARD", by_hand.board.dir()}, {"QEL_TRACE", by_hand.tmp / "trace"}},
                                 by_hand.folder());
        EXPECT_EQ(without_times(launcher_captured(r.out, static_cast<int>(i) + 1, 3)),
                  without_times(as_on_screen(one.out + one.err)))
            << alone[i][1];
    }
    EXPECT_EQ(stick.trace(), by_hand.trace());
    EXPECT_TRUE(read_file(stick.folder() + "/BACKUP.BIN") == before);
    EXPECT_TRUE(stick.board.flash().substr(0, image.size()) == image);
    EXPECT_EQ(stick.board.show()["hc0"], "0x000000BB");
    expect_shows(r.out, {"<<< 3/3  exit status 1 (the keyboard was disabled), ",
                         "  OK       line 1: QELFLASH /DUMP BACKUP.BIN\r\n  OK       line 2: QELFLASH /FLASH EC.BIN\r\n"
                         "  OK       line 3: USBKEYS -d\r\n"});
    EXPECT_EQ(stick.log(), r.out);
}

// The first command that fails ends the run with its status: the rest is
// never started (the board sees nothing of it). A program the firmware
// cannot load fails as one that ran and failed. Where the verdict does not
// fit the screen beside the status, it goes on the next line.
TEST(Qelboot, AFailingCommandStopsTheRest) {
    const struct {
        const char* cmd;
        std::vector<std::string> board_options;
        const char* broken;  // a program of the stick that is no program
        int status;
        std::string failed;
    } cases[] = {
        {"QELFLASH /FLASH MISSING.BIN\r\nUSBKEYS -d\r\n", {}, nullptr, 1,
         "<<< 1/2  exit status 1\r\n(a refused command line or a failed step), "},
        {"USBKEYS -d\r\nQELFLASH /ERASE\r\n", {"--no-usb"}, nullptr, 2,
         "<<< 1/2  exit status 2 (the keyboard was not switched), "},
        {"USBKEYS -e\r\nQELFLASH /ERASE\r\n", {}, "USBKEYS.EFI", 1,
         "<<< 1/2  USBKEYS.EFI was not started:\r\nit is not a UEFI program for this machine: FAILED\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmd);
        Stick stick(c.cmd, "DA13", c.board_options);
        if (c.broken) write_file(stick.folder() + "/" + c.broken, "not a program");
        const std::string flash = stick.board.flash();
        const std::string hc0 = stick.board.show()["hc0"];
        RunResult r = stick.boot();
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_shows(r.out, {c.failed, "FAILED\r\nThe commands after it are not run.\r\n", "  FAILED   line 1: ",
                             "  NOT RUN  line 2: "});
        EXPECT_FALSE(contains(r.out, ">>> 2/2"));
        EXPECT_TRUE(stick.board.flash() == flash);
        EXPECT_EQ(stick.board.show()["hc0"], hc0);
        EXPECT_EQ(stick.log(), r.out);
        for (const auto& line : lines(r.out)) EXPECT_LE(line.size(), 80u) << "wider than the screen: " << line;
    }
}

// What the tools print on standard error reaches the screen, and the log,
// exactly once.
TEST(Qelboot, StandardErrorIsOnTheScreenOnce) {
    Stick stick("QELFLASH /GETID\r\n", "DA13", {"--no-ec"});
    RunResult r = stick.boot();
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string line = "no EC answers at the window 0xFF2C\r\n";
    size_t first = r.out.find(line);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(line, first + 1), std::string::npos) << "shown twice:\n" << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(stick.log(), r.out);
}

// A tool that keeps its EC held asks not to remove power: the launcher then
// never powers the machine off, whether the run completed (on an EC an
// earlier run left held) or failed once the flash was changing; it returns
// to the firmware after a key. With no key to come, qelefi ends the wait.
TEST(Qelboot, AToolThatKeepsTheEcHeldKeepsThePowerOn) {
    const struct {
        const char* name;
        std::vector<std::string> board_options;
        const char* cmd;
        int status;
    } cases[] = {
        {"held at start, completed", {"--ec-reset"}, "QELFLASH /GETID\r\nUSBKEYS -e\r\n", 0},
        {"failed while erasing", {"--stuck-busy", "--status", "0"}, "QELFLASH /ERASE\r\nUSBKEYS -e\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stick stick(c.cmd, "DA13", c.board_options);
        RunResult r = stick.boot({"--key", "x"});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_shows(r.out, {"do not remove power", "A tool asked not to remove power: its EC stays held in reset",
                             "Press a key to return to the firmware.\r\n"});
        EXPECT_FALSE(contains(r.out, "Powering off")) << r.out;
        EXPECT_FALSE(contains(r.out, "remove all power, as the tools ask")) << r.out;
        EXPECT_EQ(stick.board.show()["ec_reset"], "1");
        EXPECT_EQ(stick.log(), r.out);
        RunResult unanswered = Stick(c.cmd, "DA13", c.board_options).boot();
        EXPECT_EQ(unanswered.status, 125) << unanswered.out << unanswered.err;
        EXPECT_TRUE(contains(unanswered.err, "no key is to come")) << unanswered.err;
    }
}

// QEL.LOG keeps every boot's, one after the other.
TEST(Qelboot, TheLogGrowsBootAfterBoot) {
    Stick stick("QELFLASH /CHKSUM\r\n");
    RunResult first = stick.boot(), second = stick.boot({"--key", "x"});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(stick.log(), first.out + second.out);
}

// A stick the log cannot be written to runs the commands only when the
// user presses Y; one that fills up during the run says so, and the
// commands that do not fit fail as they would anywhere.
TEST(Qelboot, AStickWithoutRoomForTheLog) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        int status;
        bool runs;
        std::string trouble;
    } cases[] = {
        {"full, no answer", {"--volume-free", "0"}, 1, false, "QEL.LOG cannot be written: the stick is full.\r\n"},
        {"full, Y", {"--volume-free", "0", "--key", "y"}, 0, true, "QEL.LOG cannot be written: the stick is full.\r\n"},
        {"write-protected, N", {"--write-protected", "--key", "n"}, 1, false,
         "QEL.LOG cannot be written: the stick is write-protected.\r\n"},
        {"write-protected, Y", {"--write-protected", "--key", "Y"}, 0, true,
         "QEL.LOG cannot be written: the stick is write-protected.\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Stick stick("QELFLASH /GETID\r\n");
        RunResult r = stick.boot(c.options);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        expect_shows(r.out, {c.trouble, "Press Y to run the commands without the log",
                             c.runs ? "Running them without the log.\r\n" : "None of them is run.\r\n"});
        EXPECT_EQ(contains(r.out, ">>> 1/1"), c.runs);
        EXPECT_EQ(stick.trace().empty(), !c.runs);
        EXPECT_EQ(read_file(stick.folder() + "/QEL.LOG"), "");
    }
    Stick stick("QELFLASH /DUMP BACKUP.BIN\r\nUSBKEYS -d\r\n");
    RunResult r = stick.boot({"--volume-free", "65536"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    expect_shows(r.out, {"QEL.LOG could not be written any more: the stick is full.\r\n", "  FAILED   line 1: ",
                         "  NOT RUN  line 2: "});
    EXPECT_EQ(r.out.substr(0, stick.log().size()), stick.log()) << "the log holds what fitted of the screen";
    EXPECT_FALSE(fs::exists(stick.folder() + "/BACKUP.BIN"));
    for (const auto& name : names_in(stick.folder())) EXPECT_NE(name.rfind("~QEL", 0), 0u) << name;
}

}  // namespace
