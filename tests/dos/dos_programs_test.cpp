// QELFLASH.COM and USBKEYS.COM in DOSBox: a DOS machine with no EC and no
// OHCI controller behind the ports, so every case here ends in a refusal or
// a failure, exactly as the Linux build ends on a board without them. Each
// case's standard output must be the Linux build's byte for byte (the build
// stamp aside), and its exit status the one the tools give.
#include "dosbox.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using qeltest::contains;
using qeltest::read_file;
using qeltest::run_tool;
using qeltest::TempDir;
using qeltest::write_file;

struct ProgramCase {
    std::string program;            // Linux program; the DOS one is its name in capitals
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shows;  // what the output must hold
};

const std::string kNoEc = "no EC answers at the window 0xFF2C\r\n";

TEST(DosPrograms, EndAsTheLinuxBuildDoesOnAMachineWithoutTheHardware) {
    QEL_REQUIRE_DOSBOX();
    const ProgramCase cases[] = {
        {"qelflash", {}, 1,
         {"*  QEL Flash Utility V0.24 (Only Support SPI), ",
          "   QelFlash <Command> <Switches> <FileName>\r\n", " QelFlash /FLASH KBC.BIN\r\n"}},
        {"qelflash", {"/FLASH", "MISSING.BIN"}, 1, {"Open File : MISSING.BIN => Failed !!!\r\n"}},
        {"qelflash", {"/FLASH", "IMAGE.BIN"}, 1, {"file size <0x1000 Bytes>\n", kNoEc}},
        {"qelflash", {"/GETID"}, 1, {kNoEc}},
        {"qelflash", {"/DUMP", "DUMP.BIN"}, 1, {kNoEc}},
        {"usbkeys", {}, 2, {" Usage: USBKEYS [options] \n", "\t\t\t\t-e\t:\tEnable  USB Keyboard \n"}},
        {"usbkeys", {"-d"}, 2,
         {" Version: 2010/04/23 V0.03\n",
          " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF),\n so no OHCI controller\n"}},
    };
    TempDir tmp;
    qeltest::copy_dos_program("QELFLASH.COM", tmp.path());
    qeltest::copy_dos_program("USBKEYS.COM", tmp.path());
    write_file(tmp / "IMAGE.BIN", std::string(4096, '\x5A'));
    write_file(tmp / "DUMP.BIN", "an earlier dump");
    std::vector<std::string> commands;
    for (const ProgramCase& c : cases) {
        std::string line = c.program == "qelflash" ? "QELFLASH" : "USBKEYS";
        for (const auto& arg : c.args) line += " " + arg;
        commands.push_back(line);
    }
    auto dos = qeltest::run_in_dosbox(tmp.path(), commands);

    std::string board = qeltest::make_board(tmp, "W25X40", {"--no-ec", "--no-usb"});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ProgramCase& c = cases[i];
        SCOPED_TRACE(commands[i]);
        EXPECT_EQ(dos[i].status, c.status);
        for (const auto& text : c.shows) EXPECT_NE(dos[i].out.find(text), std::string::npos) << text;
        auto linux_run = run_tool(c.program, c.args, {{"QEL_BOARD", board}}, tmp.path().string());
        EXPECT_EQ(linux_run.status, c.status);
        EXPECT_EQ(qeltest::without_build_stamp(dos[i].out), qeltest::without_build_stamp(linux_run.out));
    }
    EXPECT_EQ(read_file(tmp / "DUMP.BIN"), "an earlier dump") << "a failed dump keeps the earlier file";
}

void copy_test_program(const std::string& name, const std::filesystem::path& dir) {
    std::filesystem::copy_file(std::string(QEL_TEST_COM_DIR) + "/" + name, dir / name);
}

// On the DOS screen (LAUNCH /S runs the program with the console as its
// standard output and error, then reads the text screen back), every line
// the tools print starts in the first column: none drifts right after a
// line that ended in a bare "\n". The rows are the Linux build's lines as
// a screen shows them, in the order printed, and the rest of the screen is
// blank.
TEST(DosPrograms, EveryLineStartsInTheFirstColumnOfTheScreen) {
    QEL_REQUIRE_DOSBOX();
    const struct {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {
        {"qelflash", {}},
        {"qelflash", {"/FLASH", "IMAGE.BIN"}},
        {"qelflash", {"/GETID", "-B380"}},
        {"usbkeys", {}},
        {"usbkeys", {"-d"}},
    };
    TempDir tmp;
    qeltest::copy_dos_program("QELFLASH.COM", tmp.path());
    qeltest::copy_dos_program("USBKEYS.COM", tmp.path());
    copy_test_program("LAUNCH.COM", tmp.path());
    write_file(tmp / "IMAGE.BIN", std::string(4096, '\x5A'));
    std::vector<std::string> commands;
    for (const auto& c : cases) {
        std::string line = std::string("LAUNCH /S ") + (c.tool == std::string("qelflash") ? "QELFLASH.COM" : "USBKEYS.COM");
        for (const auto& arg : c.args) line += " " + arg;
        commands.push_back(line);
    }
    auto dos = qeltest::run_in_dosbox(tmp.path(), commands);
    std::string board = qeltest::make_board(tmp, "W25X40", {"--no-ec", "--no-usb"});
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(commands[i]);
        std::string line = "cd '" + tmp.path().string() + "' && '" + qeltest::program(cases[i].tool) + "'";
        for (const auto& arg : cases[i].args) line += " " + arg;
        auto linux_run = qeltest::run_shell(line + " 2>&1", {{"QEL_BOARD", board}});
        std::string want;
        for (const auto& row : qeltest::screen_rows(qeltest::without_build_stamp(linux_run.out))) want += row + "\n";
        std::string shown = qeltest::without_build_stamp(dos[i].out);
        EXPECT_EQ(shown.substr(0, want.size()), want);
        EXPECT_EQ(shown.find_first_not_of('\n', want.size()), std::string::npos) << shown;
    }
}

// DOS as a run leaves it: PIT counter 0 in the mode it had (the test sets
// mode 2, as SeaBIOS does), a Ctrl-C or Ctrl-Break typed for the tool taken
// out of the keyboard buffer with the other keys kept and the BIOS's break
// flag cleared (so ERRORLEVEL is the tool's and the batch goes on), and the
// refusals made before anything is touched (too little memory, DOS 3.0)
// ending with each program's failure status. KEYS, PIT and LAUNCH are the
// test's own programs (tests/qeldos/com); LAUNCH /E shows standard error.
TEST(DosPrograms, LeaveDosAsTheyFoundIt) {
    QEL_REQUIRE_DOSBOX();
    const std::string memory = "Not enough memory: this program needs 64 KB of free memory\r\n";
    const std::string version = "Wrong DOS version: this program needs DOS 3.1 or later\r\n";
    struct Case {
        std::string command;
        int status;         // -1: not looked at
        std::string shows;  // what its output must hold
    } cases[] = {
        {"PIT 2", 0, "pit status B4 mode 2\n"},
        {"QELFLASH /GETID", 1, ""},
        {"PIT", 0, "pit status B4 mode 2\n"},
        {"USBKEYS -d", 2, ""},
        {"PIT", 0, "pit status B4 mode 2\n"},
        {"PIT 3", 0, "pit status B6 mode 3\n"},
        {"KEYS s", 0, "keys 1E61 2E03 3062 break 0\n"},
        {"QELFLASH /DUMP DUMP.BIN", 1, "Interrupted: stopped before the flash was changed !!!\r\n"},
        {"KEYS", 0, "keys 1E61 3062 break 0\n"},
        {"KEYS k", 0, "keys 1E61 3062 1E61 0000 3062 break 1\n"},
        {"USBKEYS -e", 2, ""},
        {"KEYS", 0, "keys 1E61 3062 1E61 3062 break 0\n"},
        {"LAUNCH /E /M48 USBKEYS.COM -d", 2, memory},
        {"LAUNCH /E /M48 QELFLASH.COM /GETID", 1, memory},
        {"ver set 3 0", -1, ""},
        {"LAUNCH /E QELFLASH.COM /GETID", 1, version},
        {"LAUNCH /E USBKEYS.COM -d", 2, version},
        {"ver set 3 10", -1, ""},
        {"LAUNCH /E USBKEYS.COM", 2, " Usage: USBKEYS [options] \n"},
        {"ver set 5 0", -1, ""},
    };
    TempDir tmp;
    for (const char* name : {"QELFLASH.COM", "USBKEYS.COM"}) qeltest::copy_dos_program(name, tmp.path());
    for (const char* name : {"KEYS.COM", "PIT.COM", "LAUNCH.COM"}) copy_test_program(name, tmp.path());
    write_file(tmp / "DUMP.BIN", "an earlier dump");
    std::vector<std::string> commands;
    for (const Case& c : cases) commands.push_back(c.command);
    auto dos = qeltest::run_in_dosbox(tmp.path(), commands);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].command);
        if (cases[i].status >= 0) {
            EXPECT_EQ(dos[i].status, cases[i].status);
        }
        EXPECT_TRUE(contains(dos[i].out, cases[i].shows)) << dos[i].out;
    }
    EXPECT_EQ(read_file(tmp / "DUMP.BIN"), "an earlier dump");
}

// Started with a console handle closed (LAUNCH closes it and starts the
// program, which inherits it closed), the program's first file would take
// that handle and its console text would go into it: NUL takes the handle
// first, and the file holds only what was written to it.
TEST(DosPrograms, ClosedConsoleHandleNeverReachesAFile) {
    QEL_REQUIRE_DOSBOX();
    const std::vector<std::string> closings = {"/C1", "/C2", "/C0 /C1 /C2"};
    TempDir tmp;
    qeltest::copy_dos_program("DOSCHECK.COM", tmp.path());
    copy_test_program("LAUNCH.COM", tmp.path());
    const std::vector<std::string> files = {"H1.BIN", "H2.BIN", "H012.BIN"};
    std::vector<std::string> commands;
    for (size_t i = 0; i < closings.size(); ++i)
        commands.push_back(std::string("LAUNCH ").append(closings[i]).append(" DOSCHECK.COM HANDLES ").append(files[i]));
    auto dos = qeltest::run_in_dosbox(tmp.path(), commands);
    for (size_t i = 0; i < closings.size(); ++i) {
        SCOPED_TRACE(closings[i]);
        EXPECT_EQ(dos[i].status, 0);
        EXPECT_EQ(read_file(tmp / files[i]), "data");
    }
}

}  // namespace
