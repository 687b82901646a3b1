// A DOS console and many UEFI screens are 80 columns wide, and a line of 80
// or more wraps (on DOS the 80th column already wraps before the CR LF): every
// line the tools print of their own, on standard output and standard error,
// fits in 79 columns with the values a user meets (8.3 file names, a 2 MB
// part's addresses, 4-digit ports). The texts the tools have always printed
// keep their bytes; of them, only those that carry what the user typed may
// be wider, and the rows of progress marks are as long as the work.
#include "fixture.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace qeltest;

namespace {

using B = ToolBuild;

// The texts that keep their bytes and carry the user's own text, by how
// they begin.
const std::string kKeptTexts[] = {
    "Open File : ",                // the image's name
    " Error: unkown parameter: ",  // usbkeys: the argument
    " Error: '",                   // usbkeys: the argument, in conflict with another
};

// What a line takes on the screen: tabs to 8-column stops, the CR of its
// line end not shown.
size_t columns(const std::string& line) {
    size_t used = 0;
    for (char c : line) {
        if (c == '\t') used += 8 - used % 8;
        else if (c != '\r') ++used;
    }
    return used;
}

// "E" per erase unit, "W" per pages programmed, "R" per chunk read.
bool progress_row(const std::string& line) {
    return !line.empty() && line.find_first_not_of("EWR\r") == std::string::npos;
}

bool kept_text(const std::string& line) {
    return progress_row(line) || std::any_of(std::begin(kKeptTexts), std::end(kKeptTexts),
                                             [&](const std::string& text) { return line.starts_with(text); });
}

constexpr uint32_t kSize = 0x200000;  // MX25L1605: 2 MB, its first die erasing 64 KB sectors on 0x20
constexpr uint32_t kStart = 0x1F1000, kEnd = 0x1F1010, kSector = 0x10000;

// A file of kept bytes for /FLASH -F1F1000 -V10 (or /ERASE) on that die:
// the sector's bytes before the range and after it, from flash.
std::string kept_for(char command, const std::string& flash) {
    const uint32_t before = kStart / kSector * kSector, after = before + kSector;
    return kept_file(0xC215, command, kStart, kEnd, kSector,
                     {{before, flash.substr(before, kStart - before)}, {kEnd, flash.substr(kEnd, after - kEnd)}});
}

struct Case {
    const char* what;
    std::string shows;  // a line of the output this path must reach
    std::vector<std::string> args;
    const char* chip = "DA13";
    std::vector<std::string> options = {};
    std::function<void(FlashBoard&)> prepare = {};
    std::vector<B> builds = {B::linux_build, B::dos_build, B::efi_build};
    // How the run is made, when not as the board's own in its folder.
    std::function<RunResult(FlashBoard&, const std::vector<std::string>&)> run = {};
};

void write(FlashBoard& board, const std::string& name, const std::string& bytes) {
    write_file(board.file(name), bytes);
}

std::function<void(FlashBoard&)> image(size_t size) {
    return [size](FlashBoard& b) { write(b, "FW.BIN", pattern(size, 7)); };
}

std::function<void(FlashBoard&)> kept(const std::string& bytes) {
    return [bytes](FlashBoard& b) {
        write(b, "FW.BIN", pattern(0x10, 7));
        write(b, "K01F0000.BIN", bytes);
    };
}

RunResult usbkeys(FlashBoard& board, const std::vector<std::string>& args) {
    return run_tool("usbkeys", args, {{"QEL_BOARD", board.dir()}}, board.file(""));
}

TEST(ScreenLines, EveryLineOfTheFailuresAndRefusalsFitsTheScreen) {
    const std::string flash = pattern(kSize, 3);
    const std::string other = pattern(kSize, 4);
    const std::vector<std::string> first_die{"--first-die"};
    const std::vector<std::string> flash_range{"/FLASH", "-F1F1000", "-V10", "FW.BIN"};
    const Case cases[] = {
        // The command line.
        {"no command", "qelflash: no command given", {}},
        {"unknown switch", "qelflash: -Z: unknown switch or argument", {"/GETID", "-Z"}},
        {"window on the system board", "qelflash: -B60: the window would cover", {"/GETID", "-B60"}},
        {"window on an IDE control port", "qelflash: -B3F4: the window would cover", {"/GETID", "-B3F4"}},
        {"window on the PCI ports", "qelflash: -BCF8: the window would cover", {"/GETID", "-BCF8"}},
        {"window on the edge/level ports", "qelflash: -B4D0: the window would cover", {"/GETID", "-B4D0"}},
        {"a keyboard-controller pulse", "qelflash: -YFE: commands F0-FF", {"/GETID", "-YFE"}},
        {"a command past 1FF", "qelflash: -Y2D8: too large", {"/GETID", "-Y2D8"}},
        {"an argument not ASCII", "QELFLASH.EFI: argument 2 (M?RZ.BIN) is not ASCII:",
         {"/DUMP", "M\xC4RZ.BIN"}, "DA13", {}, {}, {B::efi_build}},
        // The image, the EC and the part.
        {"no image", "Open File : FW.BIN => Failed !!!", {"/FLASH", "FW.BIN"}},
        {"no EC at the window", "Try window 0x380 (-XQ) or -B<hex>,", {"/GETID"}, "DA13", {"--no-ec"}},
        {"no EC at another window", "Try window 0xFF2C (no -B) or 0x380 (-XQ),", {"/GETID", "-B300"},
         "DA13", {"--no-ec", "--window", "300"}},
        {"an EC that never takes the command", "EC did not take command 0xD8 on port 0x66",
         {"/GETID"}, "DA13", {"--ibf", "4000000000"}},
        {"an SPI engine that stays busy", "SPI engine of the EC at port 0xFF2C still busy",
         {"/CHKSUM"}, "DA13", {"--isp-busy", "4000000000"}},
        {"no answer from the part", "No answer from the flash part: ending auto-increment mode,",
         {"/GETID"}, "DA13", {"--jedec", "FFFFFF", "--rems", "FFFF"}},
        {"a part that can only be read", "Flash part 0xBFD7 can only be read", {"/ERASE"}, "BFD7"},
        {"write protection", "Flash part is write-protected (status 0x9C after clearing):",
         {"/ERASE", "-V1000"}, "DA13", {"--wp", "--status", "9C"}},
        {"a part that stays busy", "Flash part still busy after", {"/ERASE", "-V1000"}, "DA13",
         {"--stuck-busy"}},
        {"a range past the part", "Start Address + Operation Volume > Flash Size.. Error!!!",
         {"/DUMP", "-F200001", "D.BIN"}, "C215"},
        // An EC an earlier run left held.
        {"a held EC", "Operation OK; the EC stays held in reset: do not remove power !!!", {"/GETID"},
         "C215", {"--ec-reset"}},
        {"a refusal with the EC held", "Nothing was changed, and the EC stays held in reset:",
         {"/DUMP", "-F200001", "D.BIN"}, "C215", {"--ec-reset"}},
        // The flash beside the range, kept in a file.
        {"bytes kept, then a part that stays busy", "Flash 0x1F1010-0x1FFFFF is kept in K01F0000.BIN:",
         flash_range, "C215", {"--first-die", "--stuck-busy"}, image(0x10)},
        {"bytes a stopped run kept", "written back from K01F0000.BIN, which a stopped run kept",
         flash_range, "C215", first_die, kept(kept_for('F', flash))},
        {"another run's kept bytes", "(part 0xC215, /ERASE of 0x1F1000-0x1F100F):", flash_range,
         "C215", first_die, kept(kept_for('E', flash))},
        {"kept bytes of another flash", "K01F0000.BIN does not fit flash 0x1F0000-0x1FFFFF:",
         flash_range, "C215", first_die, kept(kept_for('F', other))},
        {"kept bytes cut short", "K01F0000.BIN is not a whole file of kept bytes:", flash_range, "C215",
         first_die, kept("not the bytes")},
        {"a folder in the way", "K01F0000.BIN cannot be taken as kept bytes:", flash_range, "C215",
         first_die, [](FlashBoard& b) {
             write(b, "FW.BIN", pattern(0x10, 7));
             std::filesystem::create_directory(b.file("K01F0000.BIN"));
         }},
        // What the flash holds against the image.
        {"a verify that differs", "differ from FW.BIN !!!", {"/VERIFY", "-F1F0000", "-V1000", "FW.BIN"}, "C215",
         {}, image(0x1000)},
        {"an interrupt while flashing", "Interrupt received: it waits until the flash is consistent,",
         {"/FLASH", "FW.BIN"}, "DA13", {}, image(0x2000), {B::linux_build, B::dos_build, B::efi_build},
         [](FlashBoard& b, const std::vector<std::string>& args) { return b.interrupted(args, 0.3); }},
        // What the kernel holds, as the board reports it to the Linux build.
        {"a driver on the window", "EC window ports 0xFF2D-0xFF2F are claimed by the kernel driver",
         {"/GETID"}, "DA13", {"--port-driver", "FF2D-FF2F:it87"}, {}, {B::linux_build}},
        {"a driver on the command port", "Warning: port 0x66 is used by the kernel driver \"EC cmd\",",
         {"/GETID"}, "DA13", {"--port-driver", "66:EC cmd"}, {}, {B::linux_build}},
        // The board and the trace, as the platform refuses them.
        {"no board", "no board in none", {"/GETID"}, "DA13", {}, {},
         {B::linux_build, B::dos_build, B::efi_build},
         [](FlashBoard& b, const std::vector<std::string>& args) {
             return run_tool("qelflash", args, {{"QEL_BOARD", "none"}}, b.file(""));
         }},
        {"a trace into the board", "trace file board/flash.bin (QEL_TRACE)", {"/GETID"}, "DA13", {}, {},
         {B::linux_build, B::dos_build, B::efi_build},
         [](FlashBoard& b, const std::vector<std::string>& args) {
             return run_tool("qelflash", args, {{"QEL_BOARD", b.dir()}, {"QEL_TRACE", "board/flash.bin"}},
                             b.file(""));
         }},
        // usbkeys.
        {"usbkeys: no controllers", " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF),", {"-d"},
         "DA13", {"--no-usb"}, {}, {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: an EHCI controller", " Error: PCI device 0x0A is not an OHCI controller", {"-d"},
         "DA13", {"--class0", "0C0320"}, {}, {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: no bridge at device 7", " Error: PCI device 0x07 is not a bridge", {"-e"}, "DA13",
         {"--bridge-class", "020000"}, {}, {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: a BAR0 in I/O space", " Error: no usable OHCI controller at PCI device 0x0B", {"-d"},
         "DA13", {"--bar1", "0000E001"}, {}, {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: an unknown option", " Error: unkown parameter: -x", {"-x"}, "DA13", {}, {},
         {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: the help", " Usage: USBKEYS [options] ", {}, "DA13", {}, {},
         {B::linux_build, B::dos_build, B::efi_build}, usbkeys},
        {"usbkeys: a driver on the controllers",
         " Warning: PCI device 0x0A is driven by the kernel's ohci-pci driver;", {"-d"}, "DA13",
         {"--ohci-driver", "ohci-pci"}, {}, {B::linux_build}, usbkeys},
        {"usbkeys: registers the kernel keeps",
         " Error: the kernel keeps the registers of PCI device 0x0A", {"-d"}, "DA13",
         {"--ohci-driver", "ohci-pci", "--ohci-claimed"}, {}, {B::linux_build}, usbkeys},
        {"usbkeys: an argument not ASCII", "USBKEYS.EFI: argument 1 (-?) is not ASCII:", {"-\xC4"},
         "DA13", {}, {}, {B::efi_build}, usbkeys},
    };
    for (const Case& c : cases) {
        if (std::find(c.builds.begin(), c.builds.end(), tool_build()) == c.builds.end()) continue;
        SCOPED_TRACE(c.what);
        const bool big = std::string(c.chip) == "C215";
        FlashBoard board(c.chip, c.options, big ? flash : "");
        if (c.prepare) c.prepare(board);
        const RunResult r = c.run ? c.run(board, c.args) : board.run(c.args).result;
        const std::string all = r.out + r.err;
        EXPECT_TRUE(contains(all, c.shows)) << "the path was not taken:\n" << all;
        for (const std::string& line : lines(all)) {
            if (kept_text(line)) continue;
            EXPECT_LE(columns(line), 79u) << "wider than the screen:\n" << line;
        }
    }
}

}  // namespace
