// QELFLASH.EFI and USBKEYS.EFI under OVMF's UEFI Shell, on QEMU's PC: no EC
// behind the window, and OHCI (or UHCI) controllers where a test puts them.
// What each run prints and its exit status (%lasterror%) must be the Linux
// build's on a virtual board made to match the machine, byte for byte (the
// build stamp aside); HcControl and port 0x92 are read through QEMU's
// monitor, never through the tools.
#include "ovmf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qeltest::kHcDisabled;
using qeltest::kHcSet;
using qeltest::kPort92;
using qeltest::kSetMachine;
using qeltest::kTwoOhci;
using qeltest::MachineState;
using qeltest::matching_board;
using qeltest::read_file;
using qeltest::read_state;
using qeltest::run_tool;
using qeltest::TempDir;
using qeltest::write_file;

struct ProgramCase {
    std::string program;            // Linux program; the UEFI one is its name in capitals
    std::vector<std::string> args;
    int status;
    std::vector<std::string> shows;  // what standard output or standard error must hold
};

std::string efi_line(const std::string& program, const std::vector<std::string>& args) {
    std::string line = program == "qelflash" ? "QELFLASH.EFI" : "USBKEYS.EFI";
    for (const auto& arg : args) line += " " + arg;
    return line;
}

void expect_nothing_left_behind(const fs::path& after) {
    for (const auto& entry : fs::recursive_directory_iterator(after))
        EXPECT_NE(entry.path().filename().string().rfind("~QEL", 0), 0u) << "left behind: " << entry.path();
}

TEST(EfiPrograms, EndAsTheLinuxBuildDoesOnAPcWithoutTheHardware) {
    QEL_REQUIRE_OVMF();
    const ProgramCase cases[] = {
        {"qelflash", {}, 1,
         {"*  QEL Flash Utility V0.24 (Only Support SPI), ", "   QelFlash <Command> <Switches> <FileName>\r\n",
          "qelflash: no command given\n"}},
        {"qelflash", {"/BOGUS"}, 1, {" QelFlash /FLASH KBC.BIN\r\n"}},
        {"qelflash", {"/FLASH", "MISSING.BIN"}, 1, {"Open File : MISSING.BIN => Failed !!!\r\n"}},
        {"qelflash", {"/FLASH", "SUBDIR"}, 1, {"Open File : SUBDIR => Failed !!!\r\n"}},
        {"qelflash", {"/DUMP", "SUBDIR"}, 1, {"Create File : SUBDIR => Failed !!!\r\n"}},
        {"qelflash", {"/FLASH", "IMAGE.BIN"}, 1, {"file size <0x1000 Bytes>\n"}},
        {"qelflash", {"/GETID"}, 1, {"no EC answers at the window 0xFF2C\r\n"}},
        {"qelflash", {"/DUMP", "DUMP.BIN"}, 1, {}},
        {"qelflash", {"/CHKSUM", "-F1000", "-V1000"}, 1, {}},
        {"usbkeys", {}, 2, {" Usage: USBKEYS [options] \n", "\t\t\t\t-e\t:\tEnable  USB Keyboard \n"}},
        {"usbkeys", {"-x"}, 2, {" Error: unkown parameter: -x\n"}},
        {"usbkeys", {"-d"}, 2,
         {" Version: 2010/04/23 V0.03\n",
          " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF),\n so no OHCI controller\n"}},
    };
    TempDir tmp;
    fs::path drive = tmp.path() / "drive";
    fs::create_directories(drive / "SUBDIR");
    fs::create_directories(drive / "SUB");
    qeltest::copy_efi_program("QELFLASH.EFI", drive);
    qeltest::copy_efi_program("USBKEYS.EFI", drive);
    write_file((drive / "IMAGE.BIN").string(), std::string(4096, '\x5A'));
    write_file((drive / "SUB" / "IMAGE.BIN").string(), std::string(2048, '\x5A'));
    write_file((drive / "DUMP.BIN").string(), "an earlier dump");
    std::vector<std::string> commands;
    for (const ProgramCase& c : cases) commands.push_back(efi_line(c.program, c.args));
    // Names beyond ASCII are refused by the layer, with each program's own
    // status for a refused command line; file names are taken relative to
    // the shell's current folder.
    commands.push_back("QELFLASH.EFI /DUMP M\xC3\x84RZ.BIN");
    commands.push_back("USBKEYS.EFI -\xC3\xA4");
    std::vector<std::string> script;
    for (size_t i = 0; i < commands.size(); ++i) {
        auto lines = qeltest::redirected(i, commands[i]);
        script.insert(script.end(), lines.begin(), lines.end());
    }
    size_t in_folder = commands.size();
    script.push_back("cd SUB");
    auto lines = qeltest::redirected(in_folder, "\\QELFLASH.EFI /FLASH IMAGE.BIN");
    script.insert(script.end(), lines.begin(), lines.end());
    qeltest::OvmfBoot boot(drive, script);
    ASSERT_TRUE(boot.finish());

    std::string board = qeltest::make_board(tmp, "W25X40", {"--no-ec", "--no-usb"});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const ProgramCase& c = cases[i];
        SCOPED_TRACE(commands[i]);
        qeltest::EfiRun efi = qeltest::efi_run(drive, i);
        EXPECT_EQ(efi.status, c.status);
        for (const auto& text : c.shows)
            EXPECT_TRUE(qeltest::contains(efi.out + efi.err, text)) << text;
        auto linux_run = run_tool(c.program, c.args, {{"QEL_BOARD", board}}, drive.string());
        EXPECT_EQ(efi.status, linux_run.status);
        EXPECT_EQ(qeltest::without_build_stamp(efi.out), qeltest::without_build_stamp(linux_run.out));
        EXPECT_EQ(efi.err, linux_run.err);
    }
    qeltest::EfiRun qelflash_refused = qeltest::efi_run(drive, std::size(cases));
    EXPECT_EQ(qelflash_refused.status, 1);
    EXPECT_EQ(qelflash_refused.out, "");
    EXPECT_EQ(qelflash_refused.err,
              "QELFLASH.EFI: argument 2 (M?RZ.BIN) is not ASCII:\nthe tools take ASCII arguments only\n");
    qeltest::EfiRun usbkeys_refused = qeltest::efi_run(drive, std::size(cases) + 1);
    EXPECT_EQ(usbkeys_refused.status, 2);
    EXPECT_EQ(usbkeys_refused.err,
              "USBKEYS.EFI: argument 1 (-?) is not ASCII:\nthe tools take ASCII arguments only\n");
    qeltest::EfiRun from_folder = qeltest::efi_run(drive, in_folder);
    EXPECT_TRUE(qeltest::contains(from_folder.out, "file size <0x800 Bytes>\n")) << from_folder.out;

    fs::path after = qeltest::after_boot(drive);
    EXPECT_EQ(read_file((after / "DUMP.BIN").string()), "an earlier dump") << "a failed dump keeps the earlier file";
    EXPECT_FALSE(fs::exists(after / "M?RZ.BIN"));
    expect_nothing_left_behind(after);
}

// What a user reads on the display (OVMF sends StdErr to the serial port
// alone), read back from a picture of it: the line saying why a command was
// refused, once, unless the shell redirected standard error; the usage's
// tabs at 8-column stops; every line from the first column. Redirected
// streams keep the bytes as printed and take no line of the other stream.
TEST(EfiPrograms, TheScreenShowsTheRefusalOnceAndTabsAtTheirStops) {
    QEL_REQUIRE_OVMF();
    const struct {
        std::string command;  // after cls, on a screen of its own
        const char* tool;
        std::vector<std::string> args;
        const char* shown;    // the Linux build's streams the screen shows, as sh keeps them
    } cases[] = {
        {"USBKEYS.EFI", "usbkeys", {}, "2>&1"},
        {"QELFLASH.EFI /GETID -Bzz", "qelflash", {"/GETID", "-Bzz"}, "2>&1"},
        {"QELFLASH.EFI /GETID -Bzz 2>a \\ERR2.TXT", "qelflash", {"/GETID", "-Bzz"}, "2>/dev/null"},
        {"QELFLASH.EFI /GETID -Bzz >a \\OUT3.TXT", "qelflash", {"/GETID", "-Bzz"}, ">/dev/null 2>&1"},
    };
    TempDir tmp;
    fs::path drive = tmp.path() / "drive";
    fs::create_directories(drive);
    for (const char* name : {"QELFLASH.EFI", "USBKEYS.EFI", "EFICHECK.EFI"}) qeltest::copy_efi_program(name, drive);
    std::vector<std::string> script = {"cls", "EFICHECK.EFI GLYPHS", "echo QEL-SHOT", "pause -q"};
    for (const auto& c : cases) script.insert(script.end(), {"cls", c.command, "echo QEL-SHOT", "pause -q"});
    qeltest::OvmfBoot boot(drive, script, {{"VGA"}});
    // The serial port may show a line before the display has drawn it: a
    // picture is taken again until it shows the script's marker (5 s at most).
    auto picture_until = [&boot](const std::function<bool(const qeltest::ScreenFont::Picture&)>& shows) {
        qeltest::ScreenFont::Picture picture;
        for (int tries = 0; tries < 50 && !shows(picture = boot.screendump()); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return picture;
    };
    qeltest::ScreenFont font;
    ASSERT_TRUE(boot.wait_for("QEL-SHOT"));
    picture_until([&font](const auto& picture) { return font.learn(picture); });
    ASSERT_TRUE(font.known()) << "no text mode's grid shows EFICHECK GLYPHS";
    boot.press_enter();
    std::vector<std::vector<std::string>> screens;
    for (size_t i = 0; i < std::size(cases) && boot.wait_for("QEL-SHOT"); ++i) {
        screens.push_back(font.rows(picture_until([&font](const auto& picture) {
            auto rows = font.rows(picture);
            return std::find(rows.begin(), rows.end(), "QEL-SHOT") != rows.end();
        })));
        boot.press_enter();
    }
    ASSERT_TRUE(boot.finish());
    ASSERT_EQ(screens.size(), std::size(cases));

    std::string board = qeltest::make_board(tmp, "W25X40", {"--no-ec", "--no-usb"});
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.command);
        std::string line = qeltest::program(c.tool);
        for (const auto& arg : c.args) line.append(" ").append(arg);
        auto linux_run = qeltest::run_shell(line.append(" ").append(c.shown), {{"QEL_BOARD", board}});
        std::vector<std::string> want = qeltest::screen_rows(qeltest::without_build_stamp(linux_run.out));
        want.push_back("QEL-SHOT");
        std::vector<std::string> shown = screens[i];
        for (auto& row : shown) row = qeltest::without_build_stamp(row);
        ASSERT_GE(shown.size(), want.size());
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + want.size()), want);
    }
    fs::path after = qeltest::after_boot(drive);
    auto refused = run_tool("qelflash", {"/GETID", "-Bzz"}, {{"QEL_BOARD", board}});
    EXPECT_EQ(read_file((after / "ERR2.TXT").string()), refused.err);
    EXPECT_EQ(qeltest::without_build_stamp(read_file((after / "OUT3.TXT").string())),
              qeltest::without_build_stamp(refused.out));
}

fs::path drive_with_usbkeys(const TempDir& tmp) {
    fs::path drive = tmp.path() / "drive";
    fs::create_directories(drive);
    qeltest::copy_efi_program("USBKEYS.EFI", drive);
    qeltest::copy_efi_program("EFICHECK.EFI", drive);
    return drive;
}

TEST(EfiPrograms, UsbkeysSwitchesOnlyBit2OfBothOhciControllers) {
    QEL_REQUIRE_OVMF();
    TempDir tmp;
    fs::path drive = drive_with_usbkeys(tmp);
    std::vector<std::string> script = {kSetMachine, "echo QEL-STEP", "pause -q"};
    for (size_t i = 0; i < 2; ++i) {
        auto lines = qeltest::redirected(i, i == 0 ? "USBKEYS.EFI -d" : "USBKEYS.EFI -e");
        script.insert(script.end(), lines.begin(), lines.end());
        script.insert(script.end(), {"echo QEL-STEP", "pause -q"});
    }
    qeltest::OvmfBoot boot(drive, script, kTwoOhci);
    ASSERT_TRUE(boot.wait_for("QEL-STEP"));
    uint32_t bar0 = qeltest::bar0_of(boot, 0x0A), bar1 = qeltest::bar0_of(boot, 0x0B);
    ASSERT_NE(bar0, 0u);
    ASSERT_NE(bar1, 0u);
    EXPECT_EQ(read_state(boot, bar0, bar1), (MachineState{kHcSet, kHcSet, kPort92}));
    MachineState expected[] = {{kHcDisabled, kHcDisabled, kPort92}, {kHcSet, kHcSet, kPort92}};
    for (const MachineState& state : expected) {
        boot.press_enter();
        ASSERT_TRUE(boot.wait_for("QEL-STEP"));
        EXPECT_EQ(read_state(boot, bar0, bar1), state);
    }
    boot.press_enter();
    ASSERT_TRUE(boot.finish());

    std::string board = matching_board(tmp, bar0, bar1);
    const std::vector<std::string> args[] = {{"-d"}, {"-e"}};
    const int statuses[] = {1, 0};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(args[i][0]);
        qeltest::EfiRun efi = qeltest::efi_run(drive, i);
        auto linux_run = run_tool("usbkeys", args[i], {{"QEL_BOARD", board}});
        EXPECT_EQ(efi.status, statuses[i]);
        EXPECT_EQ(efi.status, linux_run.status);
        EXPECT_EQ(efi.out, linux_run.out);
        EXPECT_EQ(efi.err, linux_run.err);
    }
}

// The shell's Ctrl-C (on a machine without a USB keyboard, which would take
// the key) during the 3 s wait: the run goes on to its end and puts port
// 0x92 back, and the script goes on after it.
TEST(EfiPrograms, CtrlCDuringUsbkeysWaitLetsTheRunAndTheScriptFinish) {
    QEL_REQUIRE_OVMF();
    TempDir tmp;
    fs::path drive = drive_with_usbkeys(tmp);
    qeltest::OvmfBoot boot(drive,
                           {kSetMachine, "echo QEL-STEP", "pause -q", "USBKEYS.EFI -d 2>a ERR0.TXT",
                            "echo %lasterror% >a ST0.TXT", "echo QEL-AFTER", "pause -q"},
                           kTwoOhci);
    ASSERT_TRUE(boot.wait_for("QEL-STEP"));
    uint32_t bar0 = qeltest::bar0_of(boot, 0x0A), bar1 = qeltest::bar0_of(boot, 0x0B);
    boot.press_enter();
    ASSERT_TRUE(boot.wait_for("OHCI KB Disable ok.\r\n"));
    boot.monitor("sendkey ctrl-c");
    ASSERT_TRUE(boot.wait_for("QEL-AFTER"));
    EXPECT_EQ(read_state(boot, bar0, bar1), (MachineState{kHcDisabled, kHcDisabled, kPort92}));
    boot.press_enter();
    ASSERT_TRUE(boot.finish());
    qeltest::EfiRun efi = qeltest::efi_run(drive, 0);
    EXPECT_EQ(efi.status, 1);
    EXPECT_EQ(efi.err, "");
}

// A UHCI controller at device 0x0A has no HcControl: refused before
// anything is changed, the OHCI controller at 0x0B and port 0x92 as they were.
TEST(EfiPrograms, UsbkeysRefusesAUhciControllerWithNothingChanged) {
    QEL_REQUIRE_OVMF();
    TempDir tmp;
    fs::path drive = drive_with_usbkeys(tmp);
    std::vector<std::string> script = {kSetMachine, "echo QEL-STEP", "pause -q"};
    auto lines = qeltest::redirected(0, "USBKEYS.EFI -d");
    script.insert(script.end(), lines.begin(), lines.end());
    script.insert(script.end(), {"echo QEL-STEP", "pause -q"});
    qeltest::OvmfBoot boot(drive, script, {{"piix3-usb-uhci,addr=0a.0", "pci-ohci,addr=0b.0"}});
    ASSERT_TRUE(boot.wait_for("QEL-STEP"));
    uint32_t bar1 = qeltest::bar0_of(boot, 0x0B);
    ASSERT_NE(bar1, 0u);
    MachineState before = read_state(boot, 0, bar1);
    EXPECT_EQ(before, (MachineState{0, kHcSet, kPort92}));
    boot.press_enter();
    ASSERT_TRUE(boot.wait_for("QEL-STEP"));
    EXPECT_EQ(read_state(boot, 0, bar1), before);
    boot.press_enter();
    ASSERT_TRUE(boot.finish());

    qeltest::EfiRun efi = qeltest::efi_run(drive, 0);
    EXPECT_EQ(efi.status, 2);
    // The board's devices have their own vendor and device numbers.
    std::string board = matching_board(tmp, 0x0000C041, bar1, {"--class0", "0C0300"});
    auto linux_run = run_tool("usbkeys", {"-d"}, {{"QEL_BOARD", board}});
    auto without_ids = [](std::string out) {
        const std::string marker = "vendor/device = ";
        for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1))
            out.replace(at + marker.size(), 8, "<ids>");
        return out;
    };
    EXPECT_TRUE(qeltest::contains(efi.out, " Error: PCI device 0x0A is not an OHCI controller\n (class 0C0300, "))
        << efi.out;
    EXPECT_EQ(efi.status, linux_run.status);
    EXPECT_EQ(without_ids(efi.out), without_ids(linux_run.out));
}

}  // namespace
