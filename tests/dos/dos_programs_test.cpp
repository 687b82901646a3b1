// QELFLASH.COM and USBKEYS.COM in DOSBox: a DOS machine with no EC and no
// OHCI controller behind the ports, so every case here ends in a refusal or
// a failure, exactly as the Linux build ends on a board without them. Each
// case's standard output must be the Linux build's byte for byte (the build
// stamp aside), and its exit status the one the tools give.
#include "dosbox.h"
#include "tool_run.h"

#include <gtest/gtest.h>

namespace {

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
          " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF), so no OHCI controller\n"}},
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

}  // namespace
