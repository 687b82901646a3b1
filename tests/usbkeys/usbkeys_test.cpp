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

const std::string kBorder = " " + std::string(78, '#') + "\n";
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
        {{"-\xC4"}, 2, " Error: unkown parameter: -\xC4\n" + kHelp},
        // The first refusal ends the examination: later arguments are not seen.
        {{"-q", "-Z"}, 2, " Error: unkown parameter: -q\n" + kHelp},
    };
    TempDir tmp;
    std::string board = make_board(tmp, "DA13");
    for (const auto& c : cases) {
        std::string shown_args;
        for (const auto& a : c.args) shown_args += " [" + a + "]";
        ToolRun run = run_usbkeys(tmp, board, c.args);
        EXPECT_EQ(run.result.status, c.status) << shown_args;
        EXPECT_EQ(run.result.out, c.out) << shown_args;
        EXPECT_EQ(run.result.err, "") << shown_args;
        // Without an action the hardware is never touched, not even to enter flat mode.
        if (c.status == 2) {
            EXPECT_TRUE(run.trace.empty()) << shown_args;
        }
    }
}

// ---- the switch itself ----

// The configuration reads that make sure both devices are OHCI controllers,
// before anything is changed.
const std::vector<std::string> kIdentityReads = {
    "out32 0CF8 80005000", "in32 0CFC 0E165145", "out32 0CF8 80005008", "in32 0CFC 0C031000",
    "out32 0CF8 80005800", "in32 0CFC 0E165145", "out32 0CF8 80005808", "in32 0CFC 0C031000",
};

// The last accesses of a run on a board made with --lpc 00C30100 --port92 0C:
// the bridge word and port 0x92 put back as they were.
const std::vector<std::string> kRestore = {"out32 0CF8 80003841", "out32 0CFC 00C30100", "out8 0092 0C"};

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
        "flat",
        "in8 0092 0C",
        "out32 0CF8 80003841", "in32 0CFC 00C30100",
        "out32 0CF8 80003841", "out32 0CFC 00C30700",
        "out8 0092 02",
        "out32 0CF8 80005010", "in32 0CFC FEBFF000",
        "out32 0CF8 80005810", "in32 0CFC FEBFE000",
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

// One run on a board set up so; the rest of the trace follows from it.
struct SwitchCase {
    const char* what;
    const char* action;
    uint32_t lpc, hc, bar0, bar1;
    uint8_t port92;
    int status;
    uint32_t hc_after;
};

// What a run must do, access by access: save port 0x92 and the bridge word,
// set the selection bits only when one is missing (the upper half carried
// through), open A20, find both controllers, read both HcControl registers
// before writing either, read each back after its write, pause, and put the
// bridge word and port 0x92 back.
std::vector<std::string> expected_switch_trace(const SwitchCase& c) {
    auto out32 = [](uint16_t port, uint32_t v) { return "out32 " + hex(port, 4) + " " + hex(v, 8); };
    auto in32 = [](uint16_t port, uint32_t v) { return "in32 " + hex(port, 4) + " " + hex(v, 8); };
    uint32_t hc0 = (c.bar0 & 0xFFFFFFF0) + 4, hc1 = (c.bar1 & 0xFFFFFFF0) + 4;
    std::vector<std::string> t = kIdentityReads;
    for (const std::string& line : {std::string("flat"), "in8 0092 " + hex(c.port92, 2), out32(0xCF8, 0x80003841),
                                    in32(0xCFC, c.lpc)}) {
        t.push_back(line);
    }
    if ((c.lpc & 0x0600) != 0x0600) {
        t.push_back(out32(0xCF8, 0x80003841));
        t.push_back(out32(0xCFC, c.lpc | 0x0600));
    }
    for (const std::string& line :
         {std::string("out8 0092 02"), out32(0xCF8, 0x80005010), in32(0xCFC, c.bar0), out32(0xCF8, 0x80005810),
          in32(0xCFC, c.bar1), "rd32 " + hex(hc0, 8) + " " + hex(c.hc, 8), "rd32 " + hex(hc1, 8) + " " + hex(c.hc, 8),
          "wr32 " + hex(hc0, 8) + " " + hex(c.hc_after, 8), "rd32 " + hex(hc0, 8) + " " + hex(c.hc_after, 8),
          "wr32 " + hex(hc1, 8) + " " + hex(c.hc_after, 8), "rd32 " + hex(hc1, 8) + " " + hex(c.hc_after, 8),
          std::string("delay 3000"), out32(0xCF8, 0x80003841), out32(0xCFC, c.lpc),
          "out8 0092 " + hex(c.port92, 2)}) {
        t.push_back(line);
    }
    return t;
}

TEST(UsbkeysSwitch, ChangesPeriodicListEnableOnlyAndRestoresTheRest) {
    const SwitchCase cases[] = {
        {"enable sets bit 2", "-e", 0x00C30100, 0x00000083, kBar0, kBar1, 0x0C, 0, 0x00000087},
        {"disable clears bit 2 only", "-d", 0x00C30100, 0xFFFFFFFF, kBar0, kBar1, 0x0C, 1, 0xFFFFFFFB},
        {"enable with the bit already set writes it anyway", "-e", 0x00C30100, 0x00000687, kBar0, kBar1, 0x00, 0,
         0x00000687},
        {"disable with the bit already clear writes it anyway", "-d", 0x00C30100, 0x00000083, kBar0, kBar1, 0x00,
         1, 0x00000083},
        {"both selection bits set: no first bridge write", "-d", 0x00C30700, 0x00000087, kBar0, kBar1, 0x02, 1,
         0x00000083},
        {"one selection bit set: both get set", "-e", 0x00C30200, 0x00000083, kBar0, kBar1, 0x02, 0, 0x00000087},
        {"the bridge word's upper half goes through unchanged", "-d", 0xABCD0100, 0x00000087, kBar0, kBar1, 0x0C,
         1, 0x00000083},
        {"BAR0 flag bits are not part of the address", "-e", 0x00C30100, 0x00000083, 0xFEBFF008, 0xD0000008, 0x0C,
         0, 0x00000087},
        {"a register block high in memory", "-d", 0x00000000, 0x00000087, 0xFFFFF000, 0x00100000, 0x0C, 1,
         0x00000083},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        std::string board = make_board(tmp, "DA13",
                                       {"--lpc", hex(c.lpc, 8), "--hc", hex(c.hc, 8), "--port92", hex(c.port92, 2),
                                        "--bar0", hex(c.bar0, 8), "--bar1", hex(c.bar1, 8)});
        ToolRun run = run_usbkeys(tmp, board, {c.action});
        EXPECT_EQ(run.result.status, c.status) << c.what;
        EXPECT_EQ(run.result.out, kTitle + (c.status == 0 ? kEnabled : kDisabled)) << c.what;
        EXPECT_EQ(run.trace, expected_switch_trace(c)) << c.what;
        auto keys = show_board(board);
        EXPECT_EQ(keys["hc0"], shown(c.hc_after, 8)) << c.what;
        EXPECT_EQ(keys["hc1"], shown(c.hc_after, 8)) << c.what;
        EXPECT_EQ(keys["lpc40"], shown(c.lpc, 8)) << c.what;
        EXPECT_EQ(keys["port92"], shown(c.port92, 2)) << c.what;
        EXPECT_EQ(keys["stray_writes"], "0") << c.what;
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

// A BAR0 whose HcControl address misses the register: the write lands on a
// register that does not keep it, the read-back shows bit 2 not taken, and
// the tool says which controller, does not report success, writes no
// further controller and still puts the bridge and port 0x92 back. Where
// the missed register reads bit 2 as wanted, nothing can tell.
TEST(UsbkeysSwitch, ReadBackCatchesAWriteThatMissedHcControl) {
    struct Case {
        const char* action;
        uint32_t bar0, bar1;
        const char* says;  // nullptr: the switch goes through
        uint32_t hc0, hc1;  // HcControl of both afterwards
        std::string missed = "";  // the last memory write
    } cases[] = {
        {"-e", 0xFEBFF010, kBar1,
         " Error: HcControl of the OHCI controller at PCI device 0x0A did not take bit 2 "
         "(wrote 00000004 at FEBFF014, read back 00000000)\n", 0x83, 0x83, "wr32 FEBFF014 00000004"},
        {"-e", kBar0, 0xFEBFE800,
         " Error: HcControl of the OHCI controller at PCI device 0x0B did not take bit 2 "
         "(wrote 00000004 at FEBFE804, read back 00000000)\n", 0x87, 0x83, "wr32 FEBFE804 00000004"},
        {"-e", 0xFEBFFFF0, kBar1,
         " Error: HcControl of the OHCI controller at PCI device 0x0A did not take bit 2 "
         "(wrote 00000004 at FEBFFFF4, read back 00000000)\n", 0x83, 0x83, "wr32 FEBFFFF4 00000004"},
        {"-d", 0xFEBFF010, kBar1, nullptr, 0x83, 0x83},  // reads 0 there: bit 2 "clear" either way
        {"-e", 0xFEBFF00C, kBar1, nullptr, 0x87, 0x87},  // flag bits only: HcControl is hit
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.action) + " " + hex(c.bar0, 8) + " " + hex(c.bar1, 8);
        TempDir tmp;
        std::string board = make_board(tmp, "DA13", {"--lpc", "00C30100", "--port92", "0C", "--hc", "00000083",
                                                     "--bar0", hex(c.bar0, 8), "--bar1", hex(c.bar1, 8)});
        ToolRun run = run_usbkeys(tmp, board, {c.action});
        auto keys = show_board(board);
        EXPECT_EQ(keys["hc0"], shown(c.hc0, 8)) << what;
        EXPECT_EQ(keys["hc1"], shown(c.hc1, 8)) << what;
        EXPECT_EQ(keys["lpc40"], shown(0x00C30100, 8)) << what;
        EXPECT_EQ(keys["port92"], shown(0x0C, 2)) << what;
        ASSERT_GE(run.trace.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(run.trace.end() - 3, run.trace.end()), kRestore) << what;
        if (!c.says) {
            EXPECT_EQ(run.result.status, std::string(c.action) == "-e" ? 0 : 1) << what;
            continue;
        }
        EXPECT_EQ(run.result.status, 2) << what;
        EXPECT_EQ(run.result.out, kTitle + c.says) << what;
        // The missed write is the last one, and its read-back follows it.
        std::vector<std::string> memory;
        for (const auto& line : run.trace)
            if (line.starts_with("wr32") || line.starts_with("rd32")) memory.push_back(line);
        ASSERT_GE(memory.size(), 2u) << what;
        EXPECT_EQ(memory[memory.size() - 2], c.missed) << what;
        EXPECT_TRUE(memory.back().starts_with("rd32 " + c.missed.substr(5, 8))) << what;
    }
}

// ---- controllers that are not there or not usable ----

struct UnusableCase {
    const char* what;
    std::vector<std::string> options;
    std::string message;
    uint32_t hc;  // both controllers' HcControl, unchanged
};

TEST(UsbkeysSwitch, UnusableControllerChangesNothingAndRestores) {
    const UnusableCase cases[] = {
        {"first BAR0 unassigned", {"--bar0", "00000000", "--hc", "00000087"},
         " Error: no usable OHCI controller at PCI device 0x0A (BAR0 = 00000000)\n", 0x87},
        {"second BAR0 in I/O space", {"--bar1", "0000E001", "--hc", "00000087"},
         " Error: no usable OHCI controller at PCI device 0x0B (BAR0 = 0000E001)\n", 0x87},
        {"second BAR0 all ones", {"--bar1", "FFFFFFFF", "--hc", "00000087"},
         " Error: no usable OHCI controller at PCI device 0x0B (BAR0 = FFFFFFFF)\n", 0x87},
    };
    for (const char* action : {"-d", "-e"}) {
        for (const auto& c : cases) {
            std::string what = std::string(c.what) + " " + action;
            TempDir tmp;
            std::vector<std::string> options = {"--lpc", "00C30100", "--port92", "0C"};
            options.insert(options.end(), c.options.begin(), c.options.end());
            std::string board = make_board(tmp, "DA13", options);
            ToolRun run = run_usbkeys(tmp, board, {action});
            EXPECT_EQ(run.result.status, 2) << what;
            EXPECT_EQ(run.result.out, kTitle + c.message) << what;
            // After the BAR0 reads: no memory access and no pause, only the restore.
            ASSERT_GE(run.trace.size(), 4u) << what;
            EXPECT_EQ(run.trace[run.trace.size() - 4].substr(0, 9), "in32 0CFC") << what;
            EXPECT_EQ(std::vector<std::string>(run.trace.end() - 3, run.trace.end()), kRestore) << what;
            for (const auto& line : run.trace) {
                EXPECT_TRUE(line.rfind("rd32", 0) != 0 && line.rfind("wr32", 0) != 0) << what << ": " << line;
            }
            auto keys = show_board(board);
            EXPECT_EQ(keys["hc0"], shown(c.hc, 8)) << what;
            EXPECT_EQ(keys["hc1"], shown(c.hc, 8)) << what;
            EXPECT_EQ(keys["lpc40"], shown(0x00C30100, 8)) << what;
            EXPECT_EQ(keys["port92"], shown(0x0C, 2)) << what;
            EXPECT_EQ(keys["stray_writes"], "0") << what;
        }
    }
}

// ---- what answers at devices 0x0A and 0x0B ----

struct IdentityCase {
    const char* what;
    std::vector<std::string> options;
    std::string message;   // "" when both are OHCI controllers
    uint32_t id, class0, class1;  // the dwords at 0x00 (both devices) and 0x08 the reads see
    size_t reads;          // identity trace lines before the refusal
};

// The configuration reads of both devices' identity, the first n lines of them.
std::vector<std::string> identity_reads(const IdentityCase& c) {
    std::vector<std::string> t = {"out32 0CF8 80005000", "in32 0CFC " + hex(c.id, 8), "out32 0CF8 80005008",
                                  "in32 0CFC " + hex(c.class0, 8), "out32 0CF8 80005800", "in32 0CFC " + hex(c.id, 8),
                                  "out32 0CF8 80005808", "in32 0CFC " + hex(c.class1, 8)};
    t.resize(c.reads);
    return t;
}

// Anything but two OHCI controllers is refused after configuration reads
// alone: no flat entry, no port 0x92, no bridge write, no memory access.
TEST(UsbkeysIdentity, OnlyTwoOhciControllersAreSwitched) {
    const IdentityCase cases[] = {
        {"both OHCI", {"--class0", "0C0310"}, "", 0x0E165145, 0x0C031000, 0x0C031000, 8},
        {"no device answers", {"--no-usb"},
         " Error: no PCI device at 0x0A (vendor/device = FFFFFFFF), so no OHCI controller\n", 0xFFFFFFFF,
         0xFFFFFFFF, 0xFFFFFFFF, 4},
        {"first is EHCI", {"--class0", "0C0320"},
         " Error: PCI device 0x0A is not an OHCI controller (class 0C0320, vendor/device = 0E165145)\n", 0x0E165145,
         0x0C032000, 0x0C031000, 4},
        {"second is UHCI", {"--class1", "0C0300"},
         " Error: PCI device 0x0B is not an OHCI controller (class 0C0300, vendor/device = 0E165145)\n", 0x0E165145,
         0x0C031000, 0x0C030000, 8},
        {"second is a network controller", {"--class1", "020000"},
         " Error: PCI device 0x0B is not an OHCI controller (class 020000, vendor/device = 0E165145)\n", 0x0E165145,
         0x0C031000, 0x02000000, 8},
        {"a programming interface beside OHCI's", {"--class0", "0C0311"},
         " Error: PCI device 0x0A is not an OHCI controller (class 0C0311, vendor/device = 0E165145)\n", 0x0E165145,
         0x0C031100, 0x0C031000, 4},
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
            ASSERT_GE(run.trace.size(), c.reads) << what;
            const std::vector<std::string> reads(run.trace.begin(), run.trace.begin() + c.reads);
            EXPECT_EQ(reads, identity_reads(c)) << what;
            if (fine) {
                // The first change comes only after both identities: flat, then port 0x92 and the bridge.
                ASSERT_GT(run.trace.size(), 14u) << what;
                EXPECT_EQ(run.trace[8], "flat") << what;
                EXPECT_EQ(run.trace[13], "out32 0CFC 00C30700") << what;
            } else {
                EXPECT_EQ(run.trace.size(), c.reads) << what;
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
           " is driven by the kernel's ohci-pci driver; HcControl is changed behind it, as behind the firmware's "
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

TEST(UsbkeysKernelDriver, RegistersKeptByTheKernelChangeNothingAndRestore) {
    QEL_LINUX_ONLY("kernel drivers bound to a PCI function are Linux's; on DOS none is");
    for (const char* action : {"-d", "-e"}) {
        TempDir tmp;
        std::string board = make_board(tmp, "DA13",
                                       {"--lpc", "00C30100", "--port92", "0C", "--hc", "00000083", "--ohci-driver",
                                        "ohci-pci", "--ohci-claimed"});
        ToolRun run = run_usbkeys(tmp, board, {action});
        EXPECT_EQ(run.result.status, 2) << action;
        EXPECT_EQ(run.result.out,
                  kTitle + driver_warning("0x0A") +
                      " Error: the kernel keeps the registers of PCI device 0x0A for its ohci-pci driver; release it "
                      "(echo 0000:00:0a.0 > /sys/bus/pci/drivers/ohci-pci/unbind) or use the DOS build\n")
            << action;
        for (const auto& line : run.trace) {
            EXPECT_TRUE(line.rfind("rd32", 0) != 0 && line.rfind("wr32", 0) != 0 && line.rfind("delay", 0) != 0)
                << action << ": " << line;
        }
        ASSERT_GE(run.trace.size(), 3u) << action;
        EXPECT_EQ(std::vector<std::string>(run.trace.end() - 3, run.trace.end()), kRestore) << action;
        auto keys = show_board(board);
        EXPECT_EQ(keys["hc0"], shown(0x83, 8)) << action;
        EXPECT_EQ(keys["hc1"], shown(0x83, 8)) << action;
        EXPECT_EQ(keys["lpc40"], shown(0x00C30100, 8)) << action;
        EXPECT_EQ(keys["port92"], shown(0x0C, 2)) << action;
        EXPECT_EQ(keys["stray_writes"], "0") << action;
    }
}

// ---- the hardware backend, with the privilege dropped first ----

TEST(UsbkeysHardware, WithoutIoPrivilegeRefusesInOneLineAndExits2) {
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
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find("I/O port access"), std::string::npos) << err[0];
}

}  // namespace
