// The command line, through the real program on a virtual board.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"

using namespace qeltest;

namespace {

const char* const Usage =
    "   QelFlash <Command> <Switches> <FileName>\r\n"
    "<Commands>\r\n"
    "   /FLASH : used to program flash\r\n"
    "   /DUMP  : used to dump content of flash\r\n"
    "   /ERASE : used to erase flash \r\n"
    "   /GETID : used to get flash ID \r\n"
    "   /CHKSUM : used to get flash checksum \r\n"
    "   /VERIFY : used to compare flash with a file \r\n"
    "<Switches>\r\n"
    "  -B :  KBC Index I/O Base Address (Hex Format)  Default [-BFF2C] \r\n"
    "       -B380 : Set KBC Index I/O Base Address to 0x380\r\n"
    "  -F :  From Address (Hex Format)                Default [-F0] \r\n"
    "       -F1000 : Operate from flash address 0x1000\r\n"
    "  -V :  Operation Size (Hex Format)\r\n"
    "       -V1000 : 4KB \r\n"
    "  -O :  File Offset (Hex Format)                 Default [-O0] \r\n\r\n"
    " QelFlash /FLASH KBC.BIN\r\n";

// The width of the banner's top and bottom lines. The tests also use this line to find where the
// banner ends and the usage begins.
const std::string Stars(73, '*');

// Matches whole lines only. The newline put in front lets the first line of the trace match like
// any other, and the newline after the wanted text keeps a prefix from passing: "out8 0066 D" does
// not match "out8 0066 D8". A last line without its newline is not found.
bool has_line(const std::string& trace, const std::string& line) {
    return ("\n" + trace).find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

TEST(CommandLine, BannerThenUsageByteForByte) {
    FlashBoard board("DA13");
    FlashRun r = board.run({});
    EXPECT_EQ(r.result.status, 1);
    // The qualification is needed: the new variable is already in scope in its own initializer and
    // hides the function of the same name. The split leaves each CR in place, which is why the
    // expected lines below end in one.
    auto lines = qeltest::lines(r.result.out);
    // Fatal, unlike the checks after it, because lines[0] to lines[2] are indexed next.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], Stars + "\r");
    // The build date and time: "Mmm dd yyyy, hh:mm:ss".
    const std::string head = "*  QEL Flash Utility V0.24 (Only Support SPI), ", tail = " QMR*\r";
    EXPECT_TRUE(lines[1].starts_with(head) && lines[1].ends_with(tail)) << lines[1];
    // Only the length of the middle part is pinned, since its text changes from build to build. It
    // is 21 characters: with 47 in head and 5 in tail before the CR, that gives 73, the width of
    // the star lines.
    EXPECT_EQ(lines[1].size(), head.size() + std::string("Dec 22 2026, 11:04:45").size() + tail.size());
    EXPECT_EQ(lines[2], Stars + "\r");
    // The search starts at offset 1 to step over the top star line: from there only 72 stars are
    // left in it, so the first match is the bottom line. The 75 is 73 stars plus CR LF. What
    // follows must equal the usage exactly, so extra output after it fails as well.
    EXPECT_EQ(r.result.out.substr(r.result.out.find(Stars + "\r\n", 1) + 75), Usage);
    EXPECT_EQ(r.trace, "") << "nothing may touch the hardware before parsing is done";
}

// Each case: the arguments, the board's options, and what a user sees.
struct CliCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it must be unique there and made of letters and digits.
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> board;  // qelboard create options
    int status;
    // Called after the run with its result and the board, so a case can look at the output, the
    // trace, the flash or a file the run made.
    std::function<void(const FlashRun&, const FlashBoard&)> check;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// CliCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }


// The check for command lines that are turned down. It looks for the usage anywhere in the output,
// and the empty trace shows that parsing ended before any port was used.
void usage_shown(const FlashRun& r, const FlashBoard&) {
    EXPECT_NE(r.result.out.find(Usage), std::string::npos);
    EXPECT_EQ(r.trace, "");
}

// Builds a check that each wanted line is in the trace and each unwanted one is not. The order of
// the lines is not compared. An empty want list, as in YThenXxSendsNothing, leaves a test of
// absence alone.
std::function<void(const FlashRun&, const FlashBoard&)> trace_has(std::vector<std::string> want,
                                                                  std::vector<std::string> not_want = {}) {
    // The capture is by value because the check runs long after this function has returned and its
    // parameters are gone. The same holds for the two builders below.
    return [=](const FlashRun& r, const FlashBoard&) {
        for (const auto& line : want) EXPECT_TRUE(has_line(r.trace, line)) << line;
        for (const auto& line : not_want) EXPECT_FALSE(has_line(r.trace, line)) << line;
    };
}

// Looks for text anywhere in standard output, line ends included, and prints the whole output when
// it is missing.
std::function<void(const FlashRun&, const FlashBoard&)> says(std::string text) {
    return [=](const FlashRun& r, const FlashBoard&) {
        EXPECT_NE(r.result.out.find(text), std::string::npos) << r.result.out;
    };
}

// Builds a check that a dumped file equals the flash range starting at from. Whole strings are
// compared, so the file must be exactly size bytes long. With 0x7F000 and 0x1000 the range ends at
// 0x80000, the end of the image the board was given.
std::function<void(const FlashRun&, const FlashBoard&)> file_holds(std::string name, size_t from,
                                                                   size_t size) {
    return [=](const FlashRun&, const FlashBoard& b) {
        EXPECT_EQ(read_file(b.file(name)), b.flash().substr(from, size)) << name;
    };
}

class CommandLineCases : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLineCases, BehavesAsTyped) {
    const CliCase& c = GetParam();
    // Each case has its own board, so nothing carries over from one to the next. The flash starts
    // with 512 KB of patterned bytes, which lets file_holds tell a dump from the right address
    // from one taken elsewhere.
    FlashBoard board("DA13", c.board, pattern(0x80000));
    FlashRun r = board.run(c.args);
    // Not fatal, so the case's own check still runs after a wrong exit status and both failures
    // are reported.
    EXPECT_EQ(r.result.status, c.status) << r.result.out;
    c.check(r, board);
}

// 79 characters, and a name DOS takes too: 37 steps into the same folder, then AAAAA.
const std::string Long80 = [] {
    std::string name;
    for (int i = 0; i < 37; ++i) name += "./";
    return name + "AAAAA";
}();

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        CliCase{"UnknownCommand", {"/BURN"}, {}, 1, usage_shown},
        CliCase{"CommandNotFirst", {"-B380", "/GETID"}, {}, 1, usage_shown},
        CliCase{"UnknownSwitchStopsParsing", {"/GETID", "-Z", "-B380"}, {}, 1, usage_shown},
        CliCase{"EraseTakesNoFile", {"/ERASE", "fw.bin"}, {}, 1, usage_shown},
        CliCase{"GetidTakesNoFile", {"/GETID", "fw.bin"}, {}, 1, usage_shown},
        CliCase{"ChksumTakesNoFile", {"/CHKSUM", "fw.bin"}, {}, 1, usage_shown},
        CliCase{"LoneHyphenIsNoFile", {"/FLASH", "-"}, {}, 1, usage_shown},
        CliCase{"ArgumentOf80Refused", {"/DUMP", Long80 + "B"}, {}, 1, usage_shown},
        CliCase{"LongCommandRefused", {"/GETID" + Long80}, {}, 1, usage_shown},
        CliCase{"ArgumentOf79Taken", {"/DUMP", "-V10", Long80}, {}, 0, file_holds(Long80, 0, 0x10)},
        CliCase{"LowerCaseCommand", {"/getid"}, {}, 0, says("W25X40 (MID = 0xEF, DID = 0x13) \n")},
        CliCase{"MixedCaseCommand", {"/GetId"}, {}, 0, says("Operation OK, system Halt...\r\n")},
        CliCase{"LowerCaseSwitch", {"/GETID", "-b380"}, {"--window", "380"}, 0,
                trace_has({"out8 0381 FE", "out8 0382 81", "out8 0383 03"})},
        CliCase{"BaseWithLeadingZeros", {"/GETID", "-B0000000380"}, {"--window", "380"}, 0,
                trace_has({"out8 0381 FE", "out8 0382 81", "out8 0383 03"})},
        CliCase{"XqThenBase", {"/GETID", "-XQ", "-B300"}, {"--window", "300"}, 0,
                trace_has({"out8 0301 FE", "out8 0066 D8"})},
        CliCase{"XqAlone", {"/GETID", "-XQ"}, {"--window", "380"}, 0,
                trace_has({"out8 0381 FE", "out8 0066 D8"})},
        CliCase{"DefaultCommandOnPort66", {"/GETID"}, {}, 0, trace_has({"out8 0066 D8"}, {"out8 0064 D8"})},
        CliCase{"YThenXxSendsNothing", {"/GETID", "-Y1D8", "-XX"}, {}, 0,
                trace_has({}, {"out8 0066 D8", "out8 0064 D8"})},
        CliCase{"XxThenYSends", {"/GETID", "-XX", "-Y1D8"}, {}, 0, trace_has({"out8 0066 D8"})},
        CliCase{"YBit8ClearUsesPort64", {"/GETID", "-Y0D8"}, {}, 0, trace_has({"out8 0064 D8"}, {"out8 0066 D8"})},
        CliCase{"YLeadingZeros", {"/GETID", "-Y00000000001D8"}, {}, 0, trace_has({"out8 0066 D8"})},
        // Any byte to the EC's own command port is the user's choice, and
        // to port 0x64 any below the keyboard controller's pulse commands.
        CliCase{"YFEOnPort66", {"/GETID", "-Y1FE"}, {}, 0, trace_has({"out8 0066 FE"}, {"out8 0064 FE"})},
        CliCase{"YF0OnPort66", {"/GETID", "-Y1F0"}, {}, 0, trace_has({"out8 0066 F0"})},
        CliCase{"YFFOnPort66", {"/GETID", "-Y1FF"}, {}, 0, trace_has({"out8 0066 FF"})},
        CliCase{"YEFOnPort64", {"/GETID", "-YEF"}, {}, 0, trace_has({"out8 0064 EF"}, {"out8 0066 EF"})},
        CliCase{"YZeroOnPort66SendsNothing", {"/GETID", "-Y100"}, {}, 0,
                trace_has({}, {"out8 0066 00", "out8 0064 00", "out8 0066 D8"})},
        CliCase{"LastArgumentIsSwitchAndFile", {"/DUMP", "-F7F000"}, {}, 0, file_holds("-F7F000", 0x7F000, 0x1000)},
        CliCase{"LeadingZerosStillFit", {"/DUMP", "-V0000000000010", "-F00000007F000", "-O000000000", "out.bin"},
                {}, 0, file_holds("out.bin", 0x7F000, 0x10)},
        CliCase{"FileNameDefault", {"/FLASH"}, {}, 1, says("Open File : KBC.BIN => Failed !!!\r\n")},
        CliCase{"VerifyFileNameDefault", {"/verify"}, {}, 1, says("Open File : KBC.BIN => Failed !!!\r\n")},
        CliCase{"VerifyLastArgumentIsSwitchAndFile", {"/VERIFY", "-F1000"}, {}, 1,
                says("Open File : -F1000 => Failed !!!\r\n")},
        CliCase{"FileNameKeepsItsCase", {"/flash", "fw/Ec.bin"}, {}, 1,
                says("Open File : fw/Ec.bin => Failed !!!\r\n")}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

// A refused command line: the banner and the usage on standard output as
// ever, on standard error a line naming the argument and what is wrong
// with it (a long reason goes on over the next lines), exit status 1, not one hardware access (no trace file), no file
// made, the board's files as they were.
struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    // Compared with the whole of standard error, so a second message fails the case.
    std::string why;  // standard error, without the line end
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedCommandLines : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedCommandLines, SayWhyAndTouchNothing) {
    const RefusalCase& c = GetParam();
    const std::string image = pattern(0x80000);
    // The image is kept in a variable so that the flash can be compared with it after the run.
    FlashBoard board("DA13", {"--status", "00"}, image);
    // Gives the /FLASH cases a real file, so a missing image cannot be what stops them. The seed
    // differs from the flash image's, so programming this file would change the flash and be
    // noticed.
    write_file(board.file("ec.bin"), pattern(0x2000, 9));
    // Taken after ec.bin is written and before the run, so any difference later is the run's
    // doing. The trace file would be created in this same folder, which lets one list of names
    // cover dumps and traces alike.
    const std::vector<std::string> files = names_in(board.file(""));
    const std::string state = read_file(board.dir() + "/state.bin");
    FlashRun r = board.run(c.args);
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.err, c.why + "\n");
    const std::string banner_end = Stars + "\r\n";
    // The last star line closes the banner and the usage has no star line of its own, so
    // everything behind this match must be the usage and nothing more.
    EXPECT_EQ(r.result.out.substr(r.result.out.rfind(banner_end) + banner_end.size()), Usage);
    EXPECT_EQ(names_in(board.file("")), files) << "a file was made (or a trace started)";
    // Compared inside EXPECT_TRUE so that a failure prints the short message, where EXPECT_EQ
    // would print both 512 KB strings.
    EXPECT_TRUE(board.flash() == image) << "the flash was changed";
    EXPECT_TRUE(read_file(board.dir() + "/state.bin") == state) << "the board's state was changed";
}

const std::string Bad = "bad number (hexadecimal digits only)";
const std::string Wide = "too large (at most FFFFFFFF)";
const std::string WidePort = "too large for a port (at most FFFF)";
// The longer reasons are broken into lines that each fit an 80-column
// screen beside the argument.
const std::string WideY = "too large\n(at most 1FF: the command byte, and bit 8 for port 0x66)";
const std::string Pulse =
    "commands F0-FF to port 0x64\npulse the keyboard controller's output lines (FE resets the machine)";
const std::string Board =
    "the window would cover the system board's ports 0x00-0xFF\n(DMA, interrupt and keyboard controllers, "
    "timer, CMOS, port 0x92)";
const std::string Ide2 = "the window would cover\nthe secondary IDE controller (0x170-0x177)";
const std::string Ide1 = "the window would cover\nthe primary IDE controller (0x1F0-0x1F7)";
const std::string Ide2Control = "the window would cover\nthe secondary IDE controller's control port (0x376)";
const std::string Ide1Control = "the window would cover\nthe primary IDE controller's control ports (0x3F6-0x3F7)";
const std::string Elcr = "the window would cover\nthe interrupt edge/level control ports (0x4D0-0x4D1)";
const std::string Pci = "the window would cover\nthe PCI configuration and reset-control ports (0xCF8-0xCFF)";

// Each expected line names the argument at fault, or none when there was no argument. Most range
// cases come in pairs, one window that just reaches the first protected port and one that starts
// inside the range, so an error of one at either edge shows. LaterBaseStillChecked proves that a
// base given after -XQ gets the same check as one given alone.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLines,
    ::testing::Values(
        RefusalCase{"NoArgument", {}, "qelflash: no command given"},
        RefusalCase{"UnknownCommand", {"/BURN"}, "qelflash: /BURN: unknown command"},
        RefusalCase{"TwoCommands", {"/GETID", "/dump"}, "qelflash: /dump: two commands"},
        RefusalCase{"UnknownSwitch", {"/GETID", "-Z", "-B380"}, "qelflash: -Z: unknown switch or argument"},
        RefusalCase{"FileForGetid", {"/GETID", "fw.bin"}, "qelflash: fw.bin: unknown switch or argument"},
        RefusalCase{"TooLong", {"/DUMP", std::string(80, 'a')},
                    "qelflash: " + std::string(80, 'a') + ": too long"},
        RefusalCase{"FlashFromTypo", {"/FLASH", "-F1000G", "ec.bin"}, "qelflash: -F1000G: " + Bad},
        RefusalCase{"VolumeTypo", {"/ERASE", "-V1O00"}, "qelflash: -V1O00: " + Bad},
        RefusalCase{"OffsetWithPrefix", {"/FLASH", "-O0x10", "ec.bin"}, "qelflash: -O0x10: " + Bad},
        RefusalCase{"CommandWithSign", {"/GETID", "-Y-1D8"}, "qelflash: -Y-1D8: " + Bad},
        RefusalCase{"LastArgumentTypo", {"/DUMP", "-F7F00O"}, "qelflash: -F7F00O: " + Bad},
        RefusalCase{"BaseTypo", {"/GETID", "-bff2g"}, "qelflash: -bff2g: " + Bad},
        RefusalCase{"BaseEmpty", {"/GETID", "-B"}, "qelflash: -B: no base port given"},
        // Values wider than their switch: once they wrapped round to a
        // small value (-F100000000 erased sector 0).
        RefusalCase{"FromPast32Bits", {"/ERASE", "-F100000000", "-V1000"}, "qelflash: -F100000000: " + Wide},
        RefusalCase{"VolumePast32Bits", {"/ERASE", "-V100000000"}, "qelflash: -V100000000: " + Wide},
        RefusalCase{"OffsetPast32Bits", {"/FLASH", "-O100000000", "ec.bin"}, "qelflash: -O100000000: " + Wide},
        RefusalCase{"NineDigits", {"/CHKSUM", "-vfffffffff"}, "qelflash: -vfffffffff: " + Wide},
        RefusalCase{"WideBehindLeadingZeros", {"/ERASE", "-F0000100000000"}, "qelflash: -F0000100000000: " + Wide},
        RefusalCase{"WideLastArgumentMakesNoFile", {"/DUMP", "-F100001000"}, "qelflash: -F100001000: " + Wide},
        RefusalCase{"BasePast16Bits", {"/GETID", "-B1FF2C"}, "qelflash: -B1FF2C: " + WidePort},
        RefusalCase{"BaseOf10000", {"/GETID", "-B10000"}, "qelflash: -B10000: " + WidePort},
        RefusalCase{"BaseWrapsPastFFFF", {"/GETID", "-BFFFD"},
                    "qelflash: -BFFFD: the window would run past port 0xFFFF onto the DMA controller"},
        RefusalCase{"YPast1FF", {"/GETID", "-Y200"}, "qelflash: -Y200: " + WideY},
        RefusalCase{"YBit9", {"/GETID", "-Y2D8"}, "qelflash: -Y2D8: " + WideY},
        RefusalCase{"YAllOnes", {"/GETID", "-YFFFF"}, "qelflash: -YFFFF: " + WideY},
        RefusalCase{"YPast16Bits", {"/GETID", "-Y10000"}, "qelflash: -Y10000: " + WideY},
        // Port 0x64 commands F0-FF pulse the keyboard controller's output
        // lines; FE resets the machine.
        RefusalCase{"YResetPulse", {"/GETID", "-YFE"}, "qelflash: -YFE: " + Pulse},
        RefusalCase{"YPulseF0", {"/GETID", "-y0f0"}, "qelflash: -y0f0: " + Pulse},
        RefusalCase{"YPulseFF", {"/GETID", "-YFF"}, "qelflash: -YFF: " + Pulse},
        RefusalCase{"YPulseBehindZeros", {"/GETID", "-Y000000FE"}, "qelflash: -Y000000FE: " + Pulse},
        RefusalCase{"YPulseThenXx", {"/GETID", "-YFE", "-XX"}, "qelflash: -YFE: " + Pulse},
        // Windows over the system board's ports 0x00-0xFF, the IDE
        // controllers, the interrupt edge/level registers and the PCI ports.
        RefusalCase{"BaseZero", {"/GETID", "-B0"}, "qelflash: -B0: " + Board},
        RefusalCase{"WindowOnInterruptMask", {"/GETID", "-B20"}, "qelflash: -B20: " + Board},
        RefusalCase{"WindowOnTimer", {"/GETID", "-B40"}, "qelflash: -B40: " + Board},
        RefusalCase{"WindowReachesPort60", {"/GETID", "-B5D"}, "qelflash: -B5D: " + Board},
        RefusalCase{"WindowOnPort64", {"/GETID", "-B63"}, "qelflash: -B63: " + Board},
        RefusalCase{"WindowOnCmos", {"/GETID", "-B6F"}, "qelflash: -B6F: " + Board},
        RefusalCase{"WindowOnCmosOnly", {"/GETID", "-B71"}, "qelflash: -B71: " + Board},
        RefusalCase{"WindowOnDmaPages", {"/GETID", "-B80"}, "qelflash: -B80: " + Board},
        RefusalCase{"WindowOnPort92", {"/GETID", "-B90"}, "qelflash: -B90: " + Board},
        RefusalCase{"WindowOnSecondDma", {"/GETID", "-BC0"}, "qelflash: -BC0: " + Board},
        RefusalCase{"WindowEndsPastFF", {"/GETID", "-BFD"}, "qelflash: -BFD: " + Board},
        RefusalCase{"WindowBehindZeros", {"/GETID", "-B00020"}, "qelflash: -B00020: " + Board},
        RefusalCase{"WindowReachesSecondIde", {"/GETID", "-B16D"}, "qelflash: -B16D: " + Ide2},
        RefusalCase{"WindowEndsSecondIde", {"/GETID", "-B177"}, "qelflash: -B177: " + Ide2},
        RefusalCase{"WindowReachesPrimaryIde", {"/GETID", "-B1ED"}, "qelflash: -B1ED: " + Ide1},
        RefusalCase{"WindowOnPrimaryIde", {"/GETID", "-B1F0"}, "qelflash: -B1F0: " + Ide1},
        RefusalCase{"WindowEndsPrimaryIde", {"/GETID", "-B1F7"}, "qelflash: -B1F7: " + Ide1},
        RefusalCase{"WindowReachesPort376", {"/GETID", "-B373"}, "qelflash: -B373: " + Ide2Control},
        RefusalCase{"WindowOnPort376", {"/GETID", "-B376"}, "qelflash: -B376: " + Ide2Control},
        RefusalCase{"WindowReachesPort3F6", {"/GETID", "-B3F3"}, "qelflash: -B3F3: " + Ide1Control},
        RefusalCase{"WindowOnPort3F7", {"/GETID", "-B3F7"}, "qelflash: -B3F7: " + Ide1Control},
        RefusalCase{"WindowReachesEdgeLevel", {"/GETID", "-B4CD"}, "qelflash: -B4CD: " + Elcr},
        RefusalCase{"WindowOnEdgeLevel", {"/GETID", "-B4D0"}, "qelflash: -B4D0: " + Elcr},
        RefusalCase{"WindowEndsEdgeLevel", {"/GETID", "-B4D1"}, "qelflash: -B4D1: " + Elcr},
        RefusalCase{"WindowOnResetControl", {"/GETID", "-BCF7"}, "qelflash: -BCF7: " + Pci},
        RefusalCase{"WindowEndsAtCFF", {"/GETID", "-BCFF"}, "qelflash: -BCFF: " + Pci},
        RefusalCase{"LaterBaseStillChecked", {"/GETID", "-XQ", "-B64"}, "qelflash: -B64: " + Board}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Windows right next to the system ports, and the empty value of a number
// switch (0, as before), are taken.
TEST(CommandLine, WindowsBesideSystemPortsAndEmptyNumbersAreTaken) {
    // The lower neighbours end exactly one port before a protected range, such as 16C with 0x16F,
    // and the upper ones start one port after it. FFFC is the highest base whose window still ends
    // at 0xFFFF.
    for (const char* base : {"100", "16C", "178", "1EC", "1F8", "372", "377", "3F2", "3F8", "4CC", "4D2", "CF4",
                             "D00", "FFFC"}) {
        // The board's own window is moved to the same base, so status 0 means the tool really
        // reached the EC there and did not merely accept the switch.
        FlashBoard board("DA13", {"--window", base});
        FlashRun r = board.run({"/GETID", std::string("-B") + base, "-F", "-V", "-O"});
        EXPECT_EQ(r.result.status, 0) << base << ": " << r.result.err;
        EXPECT_EQ(r.result.err, "") << base;
    }
}

// FileNameKeepsItsCase in the table sees the path only in an error message; here the mixed-case
// name in a subfolder has to open and its contents have to land at the start of the flash. Bytes
// beyond the image are not looked at.
TEST(CommandLine, ImageFileIsReadAsTyped) {
    FlashBoard board("DA13");
    std::filesystem::create_directory(board.file("fw"));
    std::string image = pattern(0x2000, 7);
    write_file(board.file("fw/Ec.bin"), image);
    FlashRun r = board.run({"/flash", "fw/Ec.bin"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_EQ(board.flash().substr(0, image.size()), image);
}

// The hardware backend, only with the privilege dropped first: the tool must
// refuse (why, then what to do) before any port is touched, after the image
// check.
TEST(CommandLine, WithoutIoPrivilegeRefusesAfterTheImageCheck) {
    QEL_LINUX_ONLY("I/O privilege is a Linux matter; DOS programs own the machine");
    const std::string drop = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string tool = program("qelflash");
    auto who = run_shell(drop + "sh -c 'test -x " + tool + " && id -u'");
    if (who.status != 0 || who.out != "65534\n") GTEST_SKIP() << "cannot drop privilege here: " << who.err;
    TempDir tmp;
    auto flash = run_shell("cd '" + tmp.path().string() + "' && " + drop + tool + " /FLASH missing.bin");
    EXPECT_EQ(flash.status, 1);
    EXPECT_NE(flash.out.find("Open File : missing.bin => Failed !!!\r\n"), std::string::npos) << flash.out;
    EXPECT_EQ(flash.err, "");
    auto getid = run_shell(drop + tool + " /GETID");
    EXPECT_EQ(getid.status, 1);
    EXPECT_TRUE(getid.out.ends_with(Stars + "\r\n")) << "nothing after the banner: " << getid.out;
    auto err = lines(getid.err);
    ASSERT_EQ(err.size(), 2u) << getid.err;
    EXPECT_NE(err[0].find("I/O port access"), std::string::npos) << err[0];
}
