// usbkeys, the real program, against virtual boards: its command line, the
// accesses it makes in their order, and what the board holds afterwards.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using qeltest::lines;
using qeltest::make_board;
using qeltest::read_file;
using qeltest::run_tool;
using qeltest::show_board;
using qeltest::TempDir;

const std::string kBorder = std::string(" ").append(78, '#').append("\n");
const std::string kTitle = "\n" + kBorder + " #    RIVO Zezidore Vovuri Vida" + std::string(47, ' ') + "#\n" + kBorder +
                           " Version: 2010/04/23 V0.03\n\n";
const std::string kHelp =
    " Usage: USBKEYS [options] \n"
    " options list: \n"
    "\t\t\t\t-d\t:\tDisable USB Keyboard \n"
    "\t\t\t\t-e\t:\tEnable  USB Keyboard \n";
const std::string kDisabled = "OHCI KB Disable ok.\n";
const std::string kEnabled = "OHCI KB Enable ok.\n";

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// How `qelboard show` prints a register.
std::string shown(uint32_t value, int digits) { return "0x" + hex(value, digits); }

struct ToolRun {
    qeltest::RunResult result;
    std::vector<std::string> trace;
};

ToolRun run_usbkeys(const TempDir& tmp, const std::string& board, const std::vector<std::string>& args) {
    std::string trace = tmp / "trace.txt";
    std::remove(trace.c_str());
    ToolRun run{run_tool("usbkeys", args, {{"QEL_BOARD", board}, {"QEL_TRACE", trace}}), {}};
    run.trace = lines(read_file(trace));
    return run;
}

// ---- the command line, through the real program ----

struct CommandLineCase {
    std::vector<std::string> args;
    int status;
    std::string out;
    // The UEFI build's standard error where its layer refuses the line
    // before the tool sees it (then nothing is printed).
    std::string efi_refusal = "";
};

TEST(UsbkeysCommandLine, ActionsAndRefusals) {
    const CommandLineCase cases[] = {
        {{"-d"}, 1, kTitle + kDisabled},
        {{"-e"}, 0, kTitle + kEnabled},
        {{"-E"}, 0, kTitle + kEnabled},
        {{"-Disable"}, 1, kTitle + kDisabled},
        {{"-ex"}, 0, kTitle + kEnabled},
        {{}, 2, kHelp},
        {{"-d", "-e"}, 2, " Error: '-e' confit with previous parameter\n" + kHelp},
        {{"-d", "-d"}, 2, " Error: '-d' confit with previous parameter\n" + kHelp},
        {{"-E", "-D"}, 2, " Error: '-d' confit with previous parameter\n" + kHelp},
        {{"-d", "x"}, 2, " Error: unkown parameter: x\n" + kHelp},
        {{"-X"}, 2, " Error: unkown parameter: -x\n" + kHelp},
        {{"-"}, 2, " Error: unkown parameter: -\n" + kHelp},
        {{"/D"}, 2, " Error: unkown parameter: /d\n" + kHelp},
        {{""}, 2, " Error: unkown parameter: \n" + kHelp},
        // The UEFI shell's arguments are UCS-2, and the tools take ASCII.
        {{"-\xC4"}, 2, " Error: unkown parameter: -\xC4\n" + kHelp,
         "USBKEYS.EFI: argument 1 (-?) is not ASCII:\nthe tools take ASCII arguments only\n"},
        // The first refusal ends the examination: later arguments are not seen.
        {{"-q", "-Z"}, 2, " Error: unkown parameter: -q\n" + kHelp},
    };
    TempDir tmp;
    std::string board = make_board(tmp, "DA13");
    for (const auto& c : cases) {
        std::string shown_args;
        for (const auto& a : c.args) shown_args += " [" + a + "]";
        ToolRun run = run_usbkeys(tmp, board, c.args);
        const bool refused = !c.efi_refusal.empty() && qeltest::tool_build() == qeltest::ToolBuild::efi_build;
        EXPECT_EQ(run.result.status, c.status) << shown_args;
        EXPECT_EQ(run.result.out, refused ? "" : c.out) << shown_args;
        EXPECT_EQ(run.result.err, refused ? c.efi_refusal : "") << shown_args;
        // Without an action the hardware is never touched, not even to enter flat mode.
        if (c.status == 2) {
            EXPECT_TRUE(run.trace.empty()) << shown_args;
        }
    }
}

// ---- the switch itself ----

constexpr uint32_t kBar0 = 0xFEBFF000;
constexpr uint32_t kBar1 = 0xFEBFE000;

TEST(UsbkeysSwitch, DisableMakesItsAccessesInOrder) {
    TempDir tmp;
    std::string board = make_board(tmp, "DA13",
                                   {"--lpc", "00C30100", "--hc", "000000BF", "--port92", "0C", "--bar0",
                                    hex(kBar0, 8), "--bar1", hex(kBar1, 8)});
    ToolRun run = run_usbkeys(tmp, board, {"-d"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, kTitle + kDisabled);
    const std::vector<std::string> expected = {
        "out32 0CF8 80005000", "in32 0CFC 0E165145", "out32 0CF8 80005008", "in32 0CFC 0C031000",
        "out32 0CF8 80005800", "in32 0CFC 0E165145", "out32 0CF8 80005808", "in32 0CFC 0C031000",
        "out32 0CF8 80003800", "in32 0CFC 0E0F5145", "out32 0CF8 80003808", "in32 0CFC 06010000",
        "flat",
        "in8 0092 0C",
        "out32 0CF8 80003841", "in32 0CFC 00C30100",
        "out32 0CF8 80003841", "out32 0CFC 00C30700",
        "out8 0092 02",
        "out32 0CF8 80005010", "in32 0CFC FEBFF000",
        "out32 0CF8 80005810", "in32 0CFC FEBFE000",
        "rd32 FEBFF000 00000010", "rd32 FEBFE000 00000010",
        "rd32 FEBFF004 000000BF", "rd32 FEBFE004 000000BF",
        "wr32 FEBFF004 000000BB", "rd32 FEBFF004 000000BB",
        "wr32 FEBFE004 000000BB", "rd32 FEBFE004 000000BB",
        "delay 3000",
        "out32 0CF8 80003841", "out32 0CFC 00C30100",
        "out8 0092 0C",
    };
    EXPECT_EQ(run.trace, expected);
    auto keys = show_board(board);
    EXPECT_EQ(keys["hc0"], shown(0xBB, 8));
    EXPECT_EQ(keys["hc1"], shown(0xBB, 8));
    EXPECT_EQ(keys["lpc40"], shown(0x00C30100, 8));
    EXPECT_EQ(keys["port92"], shown(0x0C, 2));
    EXPECT_EQ(keys["stray_writes"], "0");
}

// What the board answers on the way to the controllers' registers.
struct Wiring {
    uint32_t lpc = 0x00C30100;
    uint8_t port92 = 0x0C;
    uint32_t bar0 = kBar0, bar1 = kBar1;
    bool bridge = true;  // false: nothing at device 7 (--no-bridge)
    uint32_t revision = 0x10;  // HcRevision of both controllers
};

std::vector<std::string> board_options(const Wiring& w, uint32_t hc) {
    std::vector<std::string> o = {"--lpc", hex(w.lpc, 8), "--port92", hex(w.port92, 2), "--hc", hex(hc, 8),
                                  "--bar0", hex(w.bar0, 8), "--bar1", hex(w.bar1, 8), "--hc-revision",
                                  hex(w.revision, 8)};
    if (!w.bridge) o.push_back("--no-bridge");
    return o;
}

std::string out32(uint16_t port, uint32_t v) { return "out32 " + hex(port, 4) + " " + hex(v, 8); }
std::string in32(uint16_t port, uint32_t v) { return "in32 " + hex(port, 4) + " " + hex(v, 8); }
std::string rd32(uint32_t address, uint32_t v) { return "rd32 " + hex(address, 8) + " " + hex(v, 8); }
std::string wr32(uint32_t address, uint32_t v) { return "wr32 " + hex(address, 8) + " " + hex(v, 8); }

// What devices 0x0A and 0x0B (both) and 7 answer at registers 0x00 and 0x08.
struct Identities {
    uint32_t id = 0x0E165145, class0 = 0x0C031000, class1 = 0x0C031000;
    uint32_t bridge_id = 0x0E0F5145, bridge_class = 0x06010000;
};
constexpr Identities kNoBridge = {.bridge_id = 0xFFFFFFFF, .bridge_class = 0xFFFFFFFF};

// The configuration reads that make sure both devices are OHCI controllers
// and device 7 is a bridge or nothing, before anything is changed: the
// first n of them.
std::vector<std::string> identity_reads(const Identities& d, size_t n = 12) {
    std::vector<std::string> t = {
        "out32 0CF8 80005000", in32(0xCFC, d.id),        "out32 0CF8 80005008", in32(0xCFC, d.class0),
        "out32 0CF8 80005800", in32(0xCFC, d.id),        "out32 0CF8 80005808", in32(0xCFC, d.class1),
        "out32 0CF8 80003800", in32(0xCFC, d.bridge_id), "out32 0CF8 80003808", in32(0xCFC, d.bridge_class)};
    t.resize(n);
    return t;
}

// A run's accesses up to its first memory access: the identities, flat
// entry, port 0x92 saved, the bridge's selection bits set only when one is
// missing (the upper half carried through) and only where there is a
// bridge, A20 opened, both BAR0 read.
std::vector<std::string> opening_trace(const Wiring& w) {
    std::vector<std::string> t = identity_reads(w.bridge ? Identities{} : kNoBridge);
    t.push_back("flat");
    t.push_back("in8 0092 " + hex(w.port92, 2));
    if (w.bridge) {
        t.push_back(out32(0xCF8, 0x80003841));
        t.push_back(in32(0xCFC, w.lpc));
        if ((w.lpc & 0x0600) != 0x0600) {
            t.push_back(out32(0xCF8, 0x80003841));
            t.push_back(out32(0xCFC, w.lpc | 0x0600));
        }
    }
    for (const std::string& line : {std::string("out8 0092 02"), out32(0xCF8, 0x80005010), in32(0xCFC, w.bar0),
                                    out32(0xCF8, 0x80005810), in32(0xCFC, w.bar1)}) {
        t.push_back(line);
    }
    return t;
}

// A run's last accesses: the bridge word (where there is a bridge) and port
// 0x92 put back as they were.
std::vector<std::string> closing_trace(const Wiring& w) {
    std::vector<std::string> t;
    if (w.bridge) {
        t.push_back(out32(0xCF8, 0x80003841));
        t.push_back(out32(0xCFC, w.lpc));
    }
    t.push_back("out8 0092 " + hex(w.port92, 2));
    return t;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The whole run of a switch that goes through: both HcRevision registers
// read, both HcControl registers read before either is written, each read
// back after its write, the pause.
std::vector<std::string> switch_trace(const Wiring& w, uint32_t hc, uint32_t hc_after) {
    const uint32_t base0 = w.bar0 & 0xFFFFFFF0, base1 = w.bar1 & 0xFFFFFFF0;
    std::vector<std::string> memory = {rd32(base0, w.revision),    rd32(base1, w.revision),
                                       rd32(base0 + 4, hc),        rd32(base1 + 4, hc),
                                       wr32(base0 + 4, hc_after),  rd32(base0 + 4, hc_after),
                                       wr32(base1 + 4, hc_after),  rd32(base1 + 4, hc_after),
                                       "delay 3000"};
    return joined(joined(opening_trace(w), memory), closing_trace(w));
}

// The board after a run: both HcControl registers, the bridge word and port
// 0x92 as given, nothing written outside the register blocks.
void expect_board(const std::string& board, const Wiring& w, uint32_t hc, const std::string& what) {
    auto keys = show_board(board);
    EXPECT_EQ(keys["hc0"], shown(hc, 8)) << what;
    EXPECT_EQ(keys["hc1"], shown(hc, 8)) << what;
    EXPECT_EQ(keys["lpc40"], w.bridge ? shown(w.lpc, 8) : "none") << what;
    EXPECT_EQ(keys["port92"], shown(w.port92, 2)) << what;
    EXPECT_EQ(keys["stray_writes"], "0") << what;
}

// One run on a board set up so; the rest of the trace follows from it.
struct SwitchCase {
    const char* what;
    const char* action;
    Wiring wiring;
    uint32_t hc;
    int status;
    uint32_t hc_after;
};

TEST(UsbkeysSwitch, ChangesPeriodicListEnableOnlyAndRestoresTheRest) {
    const SwitchCase cases[] = {
        {"enable sets bit 2", "-e", {}, 0x00000083, 0, 0x00000087},
        {"disable clears bit 2 only", "-d", {}, 0xFFFFFFFF, 1, 0xFFFFFFFB},
        {"enable with the bit already set writes it anyway", "-e", {.port92 = 0x00}, 0x00000687, 0, 0x00000687},
        {"disable with the bit already clear writes it anyway", "-d", {.port92 = 0x00}, 0x00000083, 1,
         0x00000083},
        {"both selection bits set: no first bridge write", "-d", {.lpc = 0x00C30700, .port92 = 0x02}, 0x00000087,
         1, 0x00000083},
        {"one selection bit set: both get set", "-e", {.lpc = 0x00C30200, .port92 = 0x02}, 0x00000083, 0,
         0x00000087},
        {"the bridge word's upper half goes through unchanged", "-d", {.lpc = 0xABCD0100}, 0x00000087, 1,
         0x00000083},
        {"BAR0 flag bits are not part of the address", "-e", {.bar0 = 0xFEBFF008, .bar1 = 0xD000000C},
         0x00000083, 0, 0x00000087},
        {"a register block high in memory", "-d", {.lpc = 0x00000000, .bar0 = 0xFFFFF000, .bar1 = 0x00100000},
         0x00000087, 1, 0x00000083},
        // Nothing at device 7: no bridge word to read, set or put back;
        // port 0x92 is still opened and put back.
        {"no bridge, disable", "-d", {.bridge = false}, 0x00000087, 1, 0x00000083},
        {"no bridge, enable", "-e", {.port92 = 0x00, .bridge = false}, 0x00000083, 0, 0x00000087},
        {"HcRevision with the legacy-support bit (8) set is still OHCI's", "-d", {.revision = 0x110}, 0x00000087,
         1, 0x00000083},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        std::string board = make_board(tmp, "DA13", board_options(c.wiring, c.hc));
        ToolRun run = run_usbkeys(tmp, board, {c.action});
        EXPECT_EQ(run.result.status, c.status) << c.what;
        EXPECT_EQ(run.result.out, kTitle + (c.status == 0 ? kEnabled : kDisabled)) << c.what;
        EXPECT_EQ(run.trace, switch_trace(c.wiring, c.hc, c.hc_after)) << c.what;
        expect_board(board, c.wiring, c.hc_after, c.what);
    }
}

TEST(UsbkeysSwitch, DisableThenEnableGivesTheKeyboardBack) {
    TempDir tmp;
    std::string board = make_board(tmp, "DA13", {"--hc", "00000087"});
    EXPECT_EQ(run_usbkeys(tmp, board, {"-d"}).result.status, 1);
    EXPECT_EQ(show_board(board)["hc0"], shown(0x83, 8));
    EXPECT_EQ(run_usbkeys(tmp, board, {"-e"}).result.status, 0);
    auto keys = show_board(board);
    EXPECT_EQ(keys["hc0"], shown(0x87, 8));
    EXPECT_EQ(keys["hc1"], shown(0x87, 8));
    EXPECT_EQ(keys["stray_writes"], "0");
}

// ---- controllers that are not there or not usable ----

// The line that refuses a controller.
std::string unusable(const std::string& device, uint32_t bar0) {
    return " Error: no usable OHCI controller at PCI device " + device + " (BAR0 = " + hex(bar0, 8) + ")\n";
}

struct UnusableCase {
    const char* what;
    Wiring wiring;
    std::vector<std::string> options;  // beyond the wiring
    std::string message;
    std::vector<std::string> memory;   // the memory reads before the refusal
};

// Both actions on a board wired so, with the case's and the extra options:
// exit 2, the refusal line, the accesses up to the BAR0 reads, the memory
// reads of the case, the bridge word and port 0x92 put back; both HcControl
// registers as they were.
void expect_refused(const UnusableCase& c, const std::vector<std::string>& extra) {
    constexpr uint32_t hc = 0x00000087;
    for (const char* action : {"-d", "-e"}) {
        std::string what = std::string(c.what) + " " + action;
        TempDir tmp;
        std::vector<std::string> options = board_options(c.wiring, hc);
        options.insert(options.end(), extra.begin(), extra.end());
        options.insert(options.end(), c.options.begin(), c.options.end());
        std::string board = make_board(tmp, "DA13", options);
        ToolRun run = run_usbkeys(tmp, board, {action});
        EXPECT_EQ(run.result.status, 2) << what;
        EXPECT_EQ(run.result.out, kTitle + c.message) << what;
        EXPECT_EQ(run.trace, joined(joined(opening_trace(c.wiring), c.memory), closing_trace(c.wiring))) << what;
        expect_board(board, c.wiring, hc, what);
    }
}

// A BAR0 that cannot be an OHCI register block, two controllers at one
// block, or a block whose HcRevision is not OHCI's: refused after the BAR0
// reads (and the HcRevision reads) with no HcControl read or written, no
// pause, and the bridge word and port 0x92 put back.
TEST(UsbkeysSwitch, UnusableControllerChangesNothingAndRestores) {
    const UnusableCase cases[] = {
        {"first BAR0 unassigned", {.bar0 = 0x00000000}, {}, unusable("0x0A", 0x00000000), {}},
        {"second BAR0 in I/O space", {.bar1 = 0x0000E001}, {}, unusable("0x0B", 0x0000E001), {}},
        {"second BAR0 all ones", {.bar1 = 0xFFFFFFFF}, {}, unusable("0x0B", 0xFFFFFFFF), {}},
        // A register block is 4 KB and 4 KB aligned: bits 11..4 read as 0.
        {"first BAR0 16 bytes into a block", {.bar0 = 0xFEBFF010}, {}, unusable("0x0A", 0xFEBFF010), {}},
        {"first BAR0 at the top of memory", {.bar0 = 0xFFFFFFF0}, {}, unusable("0x0A", 0xFFFFFFF0), {}},
        {"first BAR0 half a block in", {.bar0 = 0xFEBFF800}, {}, unusable("0x0A", 0xFEBFF800), {}},
        {"first BAR0 at the end of its block", {.bar0 = 0xFEBFFFF0}, {}, unusable("0x0A", 0xFEBFFFF0), {}},
        {"second BAR0 half a block in", {.bar1 = 0xFEBFE800}, {}, unusable("0x0B", 0xFEBFE800), {}},
        {"both at one BAR0", {.bar0 = 0xFEBFE000, .bar1 = 0xFEBFE000}, {}, unusable("0x0B", 0xFEBFE000), {}},
        {"both at one block, flag bits apart", {.bar0 = 0xFEBFE000, .bar1 = 0xFEBFE008}, {},
         unusable("0x0B", 0xFEBFE008), {}},
        // HcRevision's low byte is 0x10 on every OHCI controller.
        {"HcRevision 0", {.revision = 0}, {}, unusable("0x0A", kBar0), {"rd32 FEBFF000 00000000"}},
        {"HcRevision 11", {.revision = 0x11}, {}, unusable("0x0A", kBar0), {"rd32 FEBFF000 00000011"}},
        {"HcRevision 10 in the wrong byte", {.revision = 0x1000}, {}, unusable("0x0A", kBar0),
         {"rd32 FEBFF000 00001000"}},
        {"HcRevision all ones, no bridge", {.bridge = false, .revision = 0xFFFFFFFF}, {}, unusable("0x0A", kBar0),
         {"rd32 FEBFF000 FFFFFFFF"}},
    };
    for (const auto& c : cases) expect_refused(c, {});
}

// ---- what answers at devices 0x0A, 0x0B and 7 ----

struct IdentityCase {
    const char* what;
    std::vector<std::string> options;
    std::string message;   // "" when both are OHCI controllers and device 7 a bridge
    std::vector<std::string> reads;  // the identity reads, which are all the run makes when refused
};

// Anything but two OHCI controllers and a bridge (or nothing) at device 7
// is refused after configuration reads alone: no flat entry, no port 0x92,
// no bridge write, no memory access.
TEST(UsbkeysIdentity, OnlyTwoOhciControllersAreSwitched) {
    const IdentityCase cases[] = {
        {"both OHCI", {"--class0", "0C0310"}, "", identity_reads({})},
        {"no device answers", {"--no-usb"},
         " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF),\n so no OHCI controller\n",
         identity_reads({.id = 0xFFFFFFFF, .class0 = 0xFFFFFFFF}, 4)},
        {"first is EHCI", {"--class0", "0C0320"},
         " Error: PCI device 0x0A is not an OHCI controller\n (class 0C0320, vendor/device = 0E165145)\n",
         identity_reads({.class0 = 0x0C032000}, 4)},
        {"second is UHCI", {"--class1", "0C0300"},
         " Error: PCI device 0x0B is not an OHCI controller\n (class 0C0300, vendor/device = 0E165145)\n",
         identity_reads({.class1 = 0x0C030000}, 8)},
        {"second is a network controller", {"--class1", "020000"},
         " Error: PCI device 0x0B is not an OHCI controller\n (class 020000, vendor/device = 0E165145)\n",
         identity_reads({.class1 = 0x02000000}, 8)},
        {"a programming interface beside OHCI's", {"--class0", "0C0311"},
         " Error: PCI device 0x0A is not an OHCI controller\n (class 0C0311, vendor/device = 0E165145)\n",
         identity_reads({.class0 = 0x0C031100}, 4)},
        // Device 7: any bridge (class 06xxxx) is taken, anything else is not.
        {"device 7 a host bridge", {"--bridge-class", "060000"}, "", identity_reads({.bridge_class = 0x06000000})},
        {"device 7 another bridge", {"--bridge-class", "068000"}, "", identity_reads({.bridge_class = 0x06800000})},
        {"device 7 a USB controller", {"--bridge-class", "0C0310"},
         " Error: PCI device 0x07 is not a bridge\n (class 0C0310, vendor/device = 0E0F5145)\n",
         identity_reads({.bridge_class = 0x0C031000})},
        {"device 7 a network controller", {"--bridge-class", "020000"},
         " Error: PCI device 0x07 is not a bridge\n (class 020000, vendor/device = 0E0F5145)\n",
         identity_reads({.bridge_class = 0x02000000})},
        {"device 7 with a class beside a bridge's", {"--bridge-class", "050000"},
         " Error: PCI device 0x07 is not a bridge\n (class 050000, vendor/device = 0E0F5145)\n",
         identity_reads({.bridge_class = 0x05000000})},
    };
    for (const char* action : {"-d", "-e"}) {
        for (const auto& c : cases) {
            std::string what = std::string(c.what) + " " + action;
            TempDir tmp;
            std::vector<std::string> options = {"--lpc", "00C30100", "--port92", "0C", "--hc", "00000083"};
            options.insert(options.end(), c.options.begin(), c.options.end());
            std::string board = make_board(tmp, "DA13", options);
            ToolRun run = run_usbkeys(tmp, board, {action});
            const bool fine = c.message.empty();
            const bool enable = std::string(action) == "-e";
            EXPECT_EQ(run.result.status, fine ? (enable ? 0 : 1) : 2) << what;
            EXPECT_EQ(run.result.out, kTitle + (fine ? (enable ? kEnabled : kDisabled) : c.message)) << what;
            ASSERT_GE(run.trace.size(), c.reads.size()) << what;
            EXPECT_EQ(std::vector<std::string>(run.trace.begin(), run.trace.begin() + c.reads.size()), c.reads)
                << what;
            if (fine) {
                // The first change comes only after all identities: flat, then port 0x92 and the bridge.
                ASSERT_GT(run.trace.size(), 18u) << what;
                EXPECT_EQ(run.trace[12], "flat") << what;
                EXPECT_EQ(run.trace[17], "out32 0CFC 00C30700") << what;
            } else {
                EXPECT_EQ(run.trace.size(), c.reads.size()) << what;
            }
            auto keys = show_board(board);
            if (!fine && c.options[0] != "--no-usb") {
                EXPECT_EQ(keys["hc0"], shown(0x83, 8)) << what;
                EXPECT_EQ(keys["hc1"], shown(0x83, 8)) << what;
            }
            EXPECT_EQ(keys["flat"], fine ? "1" : "0") << what;
            EXPECT_EQ(keys["lpc40"], shown(0x00C30100, 8)) << what;
            EXPECT_EQ(keys["port92"], shown(0x0C, 2)) << what;
            EXPECT_EQ(keys["stray_writes"], "0") << what;
        }
    }
}

// ---- a kernel driver on the controllers, as the platform reports it ----

// The line naming ohci-pci on PCI device 0x0A or 0x0B.
std::string driver_warning(const std::string& device) {
    return " Warning: PCI device " + device +
           " is driven by the kernel's ohci-pci driver;\n HcControl is changed behind it,\n as behind the firmware's "
           "legacy USB support under DOS\n";
}

TEST(UsbkeysKernelDriver, ABoundDriverIsNamedAndTheSwitchGoesOn) {
    QEL_LINUX_ONLY("kernel drivers bound to a PCI function are Linux's; on DOS none is");
    TempDir tmp;
    std::string plain = make_board(tmp, "DA13", {"--hc", "00000087"}, "plain");
    std::string bound = make_board(tmp, "DA13", {"--hc", "00000087", "--ohci-driver", "ohci-pci"}, "bound");
    ToolRun expected = run_usbkeys(tmp, plain, {"-d"});
    ToolRun run = run_usbkeys(tmp, bound, {"-d"});
    EXPECT_EQ(run.result.status, 1);
    EXPECT_EQ(run.result.out, kTitle + driver_warning("0x0A") + driver_warning("0x0B") + kDisabled);
    // Asking the system about drivers is no bus access: the wire is the same.
    EXPECT_EQ(run.trace, expected.trace);
    auto keys = show_board(bound);
    EXPECT_EQ(keys["hc0"], shown(0x83, 8));
    EXPECT_EQ(keys["hc1"], shown(0x83, 8));
}

// A switch that does not go on says nothing of changing HcControl behind
// the driver: only the refusal, with the way to release the registers where
// the kernel keeps them.
TEST(UsbkeysKernelDriver, NoWarningWhereTheSwitchDoesNotGoOn) {
    QEL_LINUX_ONLY("kernel drivers bound to a PCI function are Linux's; on DOS none is");
    const UnusableCase cases[] = {
        {"registers kept by the kernel", {}, {"--ohci-claimed"},
         " Error: the kernel keeps the registers of PCI device 0x0A\n for its ohci-pci driver; use the DOS build, "
         "or release it:\n  echo 0000:00:0a.0 > /sys/bus/pci/drivers/ohci-pci/unbind\n",
         {}},
        {"not an OHCI register block", {.revision = 0}, {}, unusable("0x0A", kBar0), {"rd32 FEBFF000 00000000"}},
        {"both at one BAR0", {.bar1 = kBar0}, {}, unusable("0x0B", kBar0), {}},
    };
    for (const auto& c : cases) expect_refused(c, {"--ohci-driver", "ohci-pci"});
}

// ---- the hardware backend, with the privilege dropped first ----

TEST(UsbkeysHardware, WithoutIoPrivilegeRefusesAndExits2) {
    QEL_LINUX_ONLY("I/O privilege is a Linux matter; DOS programs own the machine");
    const std::string drop = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const std::string tool = qeltest::program("usbkeys");
    auto who = qeltest::run_shell(drop + "sh -c 'test -x " + tool + " && id -u'");
    if (who.status != 0 || who.out != "65534\n") GTEST_SKIP() << "cannot drop privilege here: " << who.err;
    // No QEL_BOARD: this run reaches the real backend, which must refuse
    // before any port is touched, since the privilege is gone.
    auto run = qeltest::run_shell(drop + tool + " -d");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kTitle);
    auto err = lines(run.err);
    ASSERT_EQ(err.size(), 2u) << "why, then what to do: " << run.err;
    EXPECT_NE(err[0].find("I/O port access"), std::string::npos) << err[0];
}

}  // namespace
