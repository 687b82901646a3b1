// Runs that are killed, interrupted or repeated, and files that are not what
// a flash tool may read or write: the EC never runs half a firmware, and an
// earlier dump is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "fixture.h"

using namespace qeltest;
namespace fs = std::filesystem;

namespace {

constexpr size_t kImage = 0x10000;

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

uint16_t Flash_ID_of(const std::string& chip) { return static_cast<uint16_t>(std::stoul(chip, nullptr, 16)); }

// Whether the run let the EC go: a write of the reset register with bit 0 clear.
bool released_ec(const std::vector<Item>& items) {
    return std::any_of(items.begin(), items.end(), [](const Item& i) {
        return i.kind == Item::Ec && i.write && i.address == 0xFF14 && !(i.value & 1);
    });
}

// A moment of a /FLASH run, told from the flash as the chip holds it: the
// first erase unit done (the board starts with a pattern without 0xFF), or
// a share of the image programmed.
struct Moment {
    const char* name;
    double share;  // 0: while erasing
};

std::function<bool()> at(const FlashBoard& board, const Moment& m, const std::string& image) {
    return [&board, m, &image] {
        std::string flash = board.flash();
        if (m.share == 0) return flash[0] == '\xFF';
        return programmed(flash, image) >= static_cast<size_t>(m.share * static_cast<double>(image.size()));
    };
}

const Moment kMoments[] = {{"Erasing", 0}, {"QuarterProgrammed", 0.25}, {"ThreeQuartersProgrammed", 0.75}};

// ------------------------------------------------------------- kill -9

struct KillCase {
    const char* chip;
    const char* what;
    size_t size;  // the part's: the image that puts all of it back
    Moment moment;
};
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.chip << " " << c.moment.name; }

std::vector<KillCase> kill_cases() {
    const std::tuple<const char*, const char*, size_t> chips[] = {
        {"BF48", "SST byte mode", 0x10000}, {"BF8D", "SST word mode", 0x80000}, {"9D7E", "Pm25LV040", 0x80000},
        {"1F01", "AT25FS010", 0x20000},     {"DA13", "page program", 0x80000},
    };
    std::vector<KillCase> cases;
    for (const auto& [chip, what, size] : chips)
        for (const Moment& m : kMoments) cases.push_back({chip, what, size, m});
    return cases;
}

class KilledFlash : public ::testing::TestWithParam<KillCase> {};

// A run killed anywhere leaves the EC held; the next /FLASH finds the part
// in whatever state the kill left it (busy, in auto-increment mode, a
// command half sent), puts the whole image in and lets the EC run.
TEST_P(KilledFlash, RerunRecoversTheBoard) {
    QEL_LINUX_ONLY("kills the Linux process at chosen moments; a run under qeldos keeps the same board files");
    const KillCase& c = GetParam();
    FlashBoard board(c.chip, {}, pattern(c.size, 7));
    const std::string image = pattern(c.size, 8);
    write_file(board.file("fw.bin"), image);
    {
        HeldRun run(board, {"/FLASH", "fw.bin"});
        ASSERT_TRUE(run.until(at(board, c.moment, image))) << "the run ended before it could be killed";
        EXPECT_EQ(run.send(SIGKILL).status, 128 + SIGKILL);
    }
    EXPECT_EQ(board.show()["ec_reset"], "1") << "the killed run held the EC";
    FlashRun again = board.run({"/FLASH", "fw.bin"});
    EXPECT_EQ(again.result.status, 0) << c.what << "\n" << again.result.out;
    EXPECT_TRUE(board.flash() == image) << c.what;
    EXPECT_EQ(board.show()["ec_reset"], "0");
}

INSTANTIATE_TEST_SUITE_P(Table, KilledFlash, ::testing::ValuesIn(kill_cases()),
                         [](const auto& info) { return std::string(info.param.chip) + info.param.moment.name; });

// A run killed after its erase, with what the erase takes outside the
// range kept: the file is on disk and was named before the erase; the same
// command again writes the bytes back from it and removes it. The EC stays
// held, since only the whole image lets it run. On the first MX25L1605 die
// the erase takes the whole 64 KB sectors the range touches, before its
// start too.
TEST(KilledPartialFlash, KeptBytesOutliveAKillAfterTheErase) {
    QEL_LINUX_ONLY("kills the Linux process at a chosen moment; the kept file is the same for both builds");
    struct Case {
        const char* chip;
        std::vector<std::string> options, args;
        uint32_t start, end, reach;
        std::vector<std::pair<uint32_t, uint32_t>> kept;  // the regions
        const char* file;
    } cases[] = {
        {"EF12", {}, {"/FLASH", "-F10000", "-V100", "fw.bin"}, 0x10000, 0x10100, 0x10000, {{0x10100, 0x20000}},
         "K0010100.BIN"},
        {"C215", {"--first-die"}, {"/FLASH", "-F2000", "-V10010", "fw.bin"}, 0x2000, 0x12010, 0x10000,
         {{0, 0x2000}, {0x12010, 0x20000}}, "K0000000.BIN"},
    };
    for (const auto& c : cases) {
        const std::string before = pattern(std::string(c.chip) == "C215" ? 0x200000 : 0x80000, 9);
        FlashBoard board(c.chip, c.options, before);
        const std::string image = pattern(c.end - c.start, 10);
        write_file(board.file("fw.bin"), image);
        std::string lines;
        std::vector<KeptRegion> regions;
        for (const auto& [from, to] : c.kept) {
            lines += "Flash 0x" + hex(from) + "-0x" + hex(to - 1) + " shares an erase unit with the range:\r\nkept in " +
                     c.file + " until it is written back\r\n";
            regions.push_back({from, before.substr(from, to - from)});
        }
        {
            HeldRun run(board, c.args);
            const uint32_t last = c.kept.back().second - 1;  // erased in every die
            ASSERT_TRUE(run.until([&board, last] { return board.flash()[last] == '\xFF'; }))
                << c.chip << ": the run ended before it could be killed";
            RunResult killed = run.send(SIGKILL);
            EXPECT_TRUE(contains(killed.out, lines + "Start Erasing Flash Part !!\r\n")) << killed.out;
        }
        EXPECT_TRUE(read_file(board.file(c.file)) == kept_file(Flash_ID_of(c.chip), 'F', c.start, c.end, c.reach, regions))
            << c.chip;
        EXPECT_EQ(board.show()["ec_reset"], "1");

        FlashRun again = board.run(c.args);
        EXPECT_EQ(again.result.status, 0) << again.result.out;
        EXPECT_TRUE(contains(again.result.out, std::string("written back from ") + c.file + ", which a stopped run kept\r\n"))
            << again.result.out;
        std::string expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + c.start);
        EXPECT_TRUE(board.flash() == expected) << c.chip;
        EXPECT_FALSE(fs::exists(board.file(c.file)));
        EXPECT_EQ(board.show()["ec_reset"], "1") << "a partial run keeps an EC found held";
    }
}

// A run killed while it writes the kept bytes (before anything is erased)
// leaves its temporary file; the next run that keeps bytes there removes
// it, as it removes the leftovers of every build's layer.
TEST(KilledPartialFlash, ALeftoverOfAKilledRunGoesWithTheNextRun) {
    const std::string before = pattern(0x80000, 13);
    FlashBoard board("EF12", {}, before);
    const std::vector<std::string> names = names_in(board.file(""));
    auto leftovers = [&board] {
        std::vector<std::string> found;
        for (const std::string& n : names_in(board.file("")))
            if (n.rfind(".K0010100.BIN.partial-", 0) == 0 || n.rfind("~QEL", 0) == 0) found.push_back(n);
        return found;
    };
    if (tool_build() == ToolBuild::linux_build) {
        HeldRun run(board, {"/ERASE", "-F10000", "-V100"});
        ASSERT_TRUE(run.until([&leftovers] { return !leftovers().empty(); })) << "the run ended before the kill";
        EXPECT_EQ(run.send(SIGKILL).status, 128 + SIGKILL);
    } else {
        write_file(board.file("~QEL0000.TMP"), "what a killed run of the DOS or UEFI program left");
    }
    ASSERT_EQ(leftovers().size(), 1u);
    EXPECT_TRUE(board.flash() == before) << "killed before the erase";
    FlashRun again = board.run({"/ERASE", "-F10000", "-V100"});
    EXPECT_EQ(again.result.status, 0) << again.result.out;
    EXPECT_TRUE(leftovers().empty()) << leftovers()[0];
    std::vector<std::string> after = names_in(board.file(""));
    std::erase_if(after, [](const std::string& n) { return n.rfind("held.", 0) == 0 || n.rfind("trace", 0) == 0; });
    std::vector<std::string> expected = names;
    std::erase_if(expected, [](const std::string& n) { return n.rfind("trace", 0) == 0; });
    EXPECT_EQ(after, expected);
}

// ------------------------------------------- an EC found held in reset

// A part that never finishes: the first run stops with the EC held; the
// second finds no answer, ends auto-increment mode, waits for the part,
// asks once more, and still keeps the EC held.
TEST(HeldEc, StuckBusyTwiceKeepsTheEcHeld) {
    FlashBoard board("DA13", {"--stuck-busy"});
    write_file(board.file("fw.bin"), pattern(0x1000, 2));
    FlashRun first = board.run({"/FLASH", "fw.bin"});
    EXPECT_EQ(first.result.status, 1);
    EXPECT_EQ(board.show()["ec_reset"], "1");

    FlashRun second = board.run({"/FLASH", "fw.bin"});
    EXPECT_EQ(second.result.status, 1);
    EXPECT_TRUE(contains(second.result.out, "Non-Supported Flash Part : (0xFF, DID = 0xFF) \n")) << second.result.out;
    EXPECT_TRUE(contains(second.result.out, "the EC stays held in reset:\r\n")) << second.result.out;
    EXPECT_FALSE(contains(second.result.out, "Operation OK"));
    EXPECT_EQ(board.show()["ec_reset"], "1");
    EXPECT_FALSE(released_ec(second.items()));

    // On the wire: JEDEC, two 0x90 reads, then write disable, the status
    // polled until the bound, and identification once more.
    std::vector<std::string> spi;
    for (const Item& i : second.spi()) spi.push_back(i.str().substr(0, 6));
    ASSERT_GE(spi.size(), 5u);
    std::vector<std::string> head(spi.begin(), spi.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{"spi 9F", "spi 90", "spi 90", "spi 04", "spi 05"}));
    auto again = std::find(spi.begin() + 4, spi.end(), "spi 9F");
    ASSERT_NE(again, spi.end());
    EXPECT_TRUE(std::all_of(spi.begin() + 4, again, [](const std::string& s) { return s == "spi 05"; }));
    EXPECT_GT(again - spi.begin(), 100) << "the status is polled for the bound, not once";
    EXPECT_EQ(std::vector<std::string>(again, spi.end()), (std::vector<std::string>{"spi 9F", "spi 90", "spi 90"}));
}

// Every refusal on a board whose EC was already held keeps it held and
// says so; on a board whose EC ran, the same refusal lets it run again.
TEST(HeldEc, RefusalsKeepAnEcThatWasHeld) {
    struct Case {
        const char* chip;
        std::vector<std::string> options;
        std::vector<std::string> args;
        const char* refusal;
    } cases[] = {
        {"DA13", {}, {"/DUMP", "-F80001", "d.bin"}, "Start Address + Operation Volume > Flash Size.. Error!!!\r\n"},
        {"DA13", {}, {"/FLASH", "-F1000", "big.bin"}, " Volume size Error or Start Address Error!!!\r\n"},
        {"BFD7", {}, {"/ERASE"}, "can only be read"},
        {"C24F", {}, {"/ERASE"}, "MX flash part erase function under constructing....\r\n"},
        {"DA13", {"--wp", "--status", "9C"}, {"/ERASE", "-V1000"}, "Flash part is write-protected"},
    };
    for (const auto& c : cases) {
        for (bool held : {true, false}) {
            std::vector<std::string> options = c.options;
            if (held) options.push_back("--ec-reset");
            FlashBoard board(c.chip, options);
            write_file(board.file("big.bin"), pattern(0x100, 1));
            write_file(board.file("d.bin"), "older dump");
            FlashRun r = board.run(c.args);
            EXPECT_EQ(r.result.status, 1) << c.refusal;
            EXPECT_TRUE(contains(r.result.out, c.refusal)) << r.result.out;
            EXPECT_EQ(contains(r.result.out, "the EC stays held in reset:\r\n"), held) << r.result.out;
            EXPECT_EQ(board.show()["ec_reset"], held ? "1" : "0") << c.refusal;
            EXPECT_EQ(released_ec(r.items()), !held) << c.refusal;
            EXPECT_TRUE(read_file(board.file("d.bin")) == "older dump");
        }
    }
}

// A run that completes on an EC an earlier run left held lets it run again
// only when it has rewritten the whole flash: an image of the part's size
// from address 0, or an erase of the whole part. Reading, or writing part
// of the flash (a smaller image too), leaves half-written firmware
// elsewhere as it was, so the EC stays held and the report says so where a
// user reads before acting: in place of the request to remove power, which
// would leave the machine without EC firmware, with what the run did not
// rewrite, and in lines no wider than the screen. -F0, -O0 are the
// defaults, so the same run.
TEST(HeldEc, OnlyARewrittenFlashLetsAHeldEcRun) {
    const std::string released_end = "Operation OK, system Halt...\r\n"
                                     "Please remove all powers of this system, and power it again..\r\n"
                                     "=============================================================\r\n";
    auto held_end = [](const std::string& not_rewritten) {
        return "Operation OK; the EC stays held in reset: do not remove power !!!\r\n"
               "It was held when this run began, so the flash may be half written:\r\n"
               "this run " + not_rewritten + "\r\n"
               "flash the whole image (/FLASH without -F, -V or -O), then remove all power.\r\n"
               "=============================================================\r\n";
    };
    struct Case {
        std::vector<std::string> args;
        const char* not_rewritten;  // what the report says of it; nullptr: the EC is released
    } cases[] = {
        {{"/GETID"}, "did not rewrite flash 0x0-0x1FFFF;"},
        {{"/CHKSUM", "-V1000"}, "did not rewrite flash 0x0-0x1FFFF;"},
        {{"/DUMP", "-V1000", "d.bin"}, "did not rewrite flash 0x0-0x1FFFF;"},
        {{"/ERASE", "-V1000"}, "did not rewrite flash 0x1000-0x1FFFF;"},
        {{"/ERASE", "-F1000"}, "did not rewrite flash 0x0-0xFFF;"},
        {{"/ERASE"}, nullptr},
        {{"/ERASE", "-F0", "-V20000"}, nullptr},
        {{"/FLASH", "-F10000", "-V10000", "-O10000", "fw.bin"}, "did not rewrite flash 0x0-0xFFFF;"},
        {{"/FLASH", "-F1000", "-V1000", "fw.bin"}, "did not rewrite flash 0x0-0xFFF and 0x2000-0x1FFFF;"},
        {{"/FLASH", "-V1000", "fw.bin"}, "did not rewrite flash 0x1000-0x1FFFF;"},
        {{"/FLASH", "-O1000", "fw.bin"}, "did not rewrite flash 0x1F000-0x1FFFF;"},
        {{"/FLASH", "-V20000", "small.bin"}, "did not write one whole image from address 0;"},
        {{"/FLASH", "small.bin"}, "did not rewrite flash 0x1000-0x1FFFF;"},
        {{"/FLASH", "fw.bin"}, nullptr},
        {{"/FLASH", "-F0", "-O0", "fw.bin"}, nullptr},
        {{"/FLASH", "-V20000", "fw.bin"}, nullptr},
    };
    for (const auto& c : cases) {
        FlashBoard board("DA11", {"--ec-reset"});
        write_file(board.file("fw.bin"), pattern(0x20000, 3));
        write_file(board.file("small.bin"), pattern(0x1000, 4));
        std::string name;
        for (const auto& arg : c.args) name += arg + " ";
        FlashRun r = board.run(c.args);
        const bool released = c.not_rewritten == nullptr;
        EXPECT_EQ(r.result.status, 0) << name << r.result.out;
        EXPECT_TRUE(r.result.out.ends_with(released ? released_end : held_end(c.not_rewritten)))
            << name << r.result.out;
        EXPECT_EQ(contains(r.result.out, "remove all powers"), released) << name;
        const std::string closing = r.result.out.substr(r.result.out.rfind("Stop  Time"));
        for (const auto& line : lines(closing)) EXPECT_LE(line.size(), 80u) << name << ": " << line;
        EXPECT_EQ(board.show()["ec_reset"], released ? "0" : "1") << name;
        EXPECT_EQ(released_ec(r.items()), released) << name;
    }
}

// ------------------------------------------------- signals, the console

struct SignalCase {
    const char* name;
    std::vector<std::string> args;
    int sig;
    double share;  // /FLASH: the moment (0 while erasing); /DUMP: share of the trace read
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {};

// Before the flash changes an interrupt stops the run: one line, the EC
// runs again, the old dump stays, nothing half-made is left. Once the flash
// is changing it waits: one line, and the run completes.
TEST_P(Signals, StopBeforeTheFlashChangesOrFinishFirst) {
    QEL_LINUX_ONLY("Linux signals; on DOS Ctrl-C is INT 23h, pressed under qeldos by its own test");
    const SignalCase& c = GetParam();
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    const std::string image = pattern(kImage, 8);
    write_file(board.file("fw.bin"), image);
    write_file(board.file("dump.bin"), "older dump");
    const bool flashing = c.args[0] == "/FLASH";
    const std::vector<std::string> before = names_in(board.file(""));
    RunResult r;
    std::vector<Item> items;
    {
        HeldRun run(board, c.args);
        // A dump of this part traces some 7.5 MB; the run may go on by its
        // trace buffer (1 MiB) after the test stops reading.
        auto reached = flashing ? at(board, {c.name, c.share}, image)
                                : std::function<bool()>([&run, &c] { return run.trace().size() > c.share * 7.5e6; });
        ASSERT_TRUE(run.until(reached)) << "the run ended before the signal";
        r = run.send(c.sig);
        items = decode_trace(run.trace());
    }
    EXPECT_EQ(board.show()["ec_reset"], "0");
    std::vector<std::string> s = summary(items);
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()),
              (std::vector<std::string>{"delay 100", "ec r FF14 01", "ec w FF14 00", "delay 500"}))
        << "the trace is whole up to the release";
    if (flashing) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "\r\nInterrupt received: it waits until the flash is consistent,\r\n"
                                    "the run goes on to its end !!!\r\n"))
            << r.out;
        EXPECT_TRUE(contains(r.out, "Operation OK, system Halt...\r\n"));
        EXPECT_TRUE(board.flash().substr(0, kImage) == image);
    } else {
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(contains(r.out, "R\r\nInterrupted: stopped before the flash was changed !!!\r\n")) << r.out;
        EXPECT_FALSE(contains(r.out, "Operation OK"));
        EXPECT_TRUE(read_file(board.file("dump.bin")) == "older dump");
        EXPECT_TRUE(board.flash().substr(0, kImage) == pattern(kImage, 7));
    }
    std::vector<std::string> after = names_in(board.file(""));
    std::erase_if(after, [](const std::string& n) { return n.rfind("held.", 0) == 0; });
    EXPECT_EQ(after, before) << "no file made or left by the run";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Signals,
    ::testing::Values(SignalCase{"DumpSigint", {"/DUMP", "dump.bin"}, SIGINT, 0.2},
                      SignalCase{"DumpSigterm", {"/DUMP", "dump.bin"}, SIGTERM, 0.4},
                      SignalCase{"DumpSighup", {"/DUMP", "dump.bin"}, SIGHUP, 0.6},
                      SignalCase{"FlashSigintWhileErasing", {"/FLASH", "fw.bin"}, SIGINT, 0},
                      SignalCase{"FlashSigtermWhileProgramming", {"/FLASH", "fw.bin"}, SIGTERM, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

// An interrupt while the rest of a partly covered unit is being kept
// (before anything is erased) stops the run there: the flash as it was, the
// EC running, and no kept file left behind.
TEST(Interrupts, WhileKeepingStopTheRunAndLeaveNoFile) {
    QEL_LINUX_ONLY("Linux signals; on DOS Ctrl-C is INT 23h, pressed under qeldos by its own test");
    const std::string before = pattern(0x80000, 11);
    FlashBoard board("EF12", {}, before);
    write_file(board.file("fw.bin"), pattern(0x100, 12));
    const std::vector<std::string> names = names_in(board.file(""));
    RunResult r;
    {
        HeldRun run(board, {"/FLASH", "-F10000", "-V100", "fw.bin"});
        // The first fast read: the kept bytes being read.
        ASSERT_TRUE(run.until([&run] { return contains(run.trace(), "out8 FF2E AC\nout8 FF2F 0B\n"); }))
            << "the run ended before the signal";
        r = run.send(SIGINT);
    }
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "Interrupted: stopped before the flash was changed !!!\r\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Start Erasing"));
    EXPECT_TRUE(board.flash() == before);
    EXPECT_EQ(board.show()["ec_reset"], "0");
    std::vector<std::string> after = names_in(board.file(""));
    std::erase_if(after, [](const std::string& n) { return n.rfind("held.", 0) == 0; });
    EXPECT_EQ(after, names) << "no file made or left by the run";
}

// A console that goes away (a pipe whose reader has gone, `| head`) does
// not end the run: what is printed is dropped and the dump completes.
TEST(Console, ClosedConsoleNeverEndsTheRun) {
    QEL_LINUX_ONLY("a pipe whose reader has gone is a Linux console; a DOS console never goes away");
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    {
        HeldRun run(board, {"/DUMP", "closed.bin"}, HeldRun::Console::Closed);
        EXPECT_FALSE(run.until([] { return false; }));
        EXPECT_EQ(run.send(0).status, 0);
    }
    EXPECT_TRUE(read_file(board.file("closed.bin")) == board.flash());

    std::string dump = board.file("head.bin"), status = board.file("status");
    RunResult r = run_shell("{ " + program("qelflash") + " /DUMP " + dump + "; echo $? > " + status + "; } | head -n 12",
                            {{"QEL_BOARD", board.dir()}});
    EXPECT_EQ(lines(r.out).size(), 12u);
    EXPECT_EQ(read_file(status), "0\n");
    EXPECT_TRUE(read_file(dump) == board.flash());
    EXPECT_EQ(board.show()["ec_reset"], "0");
}

// ----------------------------------------------------------- files

// A dump that cannot be written whole (the disk fills) leaves the older
// file of that name as it was, and nothing else.
TEST(DumpFile, FullDiskKeepsTheOlderDump) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a 64 KB tmpfs needs root";
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    std::string mnt = board.file("small");
    fs::create_directory(mnt);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{mnt};
    const std::string older = pattern(0x5000, 3);
    write_file(mnt + "/kbc.bin", older);
    // Named from the run's folder, which is the DOS program's drive.
    FlashRun r = board.run({"/DUMP", "small/kbc.bin"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_TRUE(contains(r.result.out, "Write File : small/kbc.bin => Failed !!!\r\n")) << r.result.out;
    EXPECT_TRUE(read_file(mnt + "/kbc.bin") == older);
    EXPECT_EQ(names_in(mnt), std::vector<std::string>{"kbc.bin"});
    EXPECT_EQ(board.show()["ec_reset"], "0") << "nothing was changed: the EC runs again";
}

// A dump replaces its name only when whole; a refused range leaves the
// older file; a symbolic link is written through, and stays a link.
TEST(DumpFile, ReplacedOnlyWhenComplete) {
    FlashBoard board("1C11", {}, pattern(0x20000, 4));
    write_file(board.file("old.bin"), "older dump");
    chmod(board.file("old.bin").c_str(), 0600);
    FlashRun refused = board.run({"/DUMP", "-F20001", "old.bin"});
    EXPECT_EQ(refused.result.status, 1);
    EXPECT_TRUE(read_file(board.file("old.bin")) == "older dump");

    FlashRun replaced = board.run({"/DUMP", "old.bin"});
    EXPECT_EQ(replaced.result.status, 0) << replaced.result.out;
    EXPECT_TRUE(read_file(board.file("old.bin")) == board.flash());
    // File modes and symbolic links belong to the Linux build: DOS and FAT files have neither.
    if (tool_build() != ToolBuild::linux_build) return;
    EXPECT_EQ(fs::status(board.file("old.bin")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a replaced file keeps its mode";

    fs::create_directory(board.file("sub"));
    fs::create_symlink("sub/target.bin", board.file("link.bin"));
    FlashRun linked = board.run({"/DUMP", "-V1000", "link.bin"});
    EXPECT_EQ(linked.result.status, 0) << linked.result.out;
    EXPECT_TRUE(fs::is_symlink(board.file("link.bin")));
    EXPECT_TRUE(read_file(board.file("sub/target.bin")) == board.flash().substr(0, 0x1000));
    EXPECT_EQ(names_in(board.file("sub")), std::vector<std::string>{"target.bin"});
}

// Images and dump targets that are not regular files, or are the board's
// own files, and images that hold nothing, are refused before the EC is
// touched: no access at all.
TEST(Files, NotRegularOrTheBoardsOwnIsRefusedBeforeTheEc) {
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    mkfifo(board.file("fifo").c_str(), 0600);
    fs::create_directory(board.file("folder"));
    write_file(board.file("big.bin"), "");
    fs::resize_file(board.file("big.bin"), (1ull << 32) + 0x1000);  // sparse
    write_file(board.file("empty.bin"), "");
    const std::string flash_file = board.dir() + "/flash.bin", state_file = board.dir() + "/state.bin";
    struct Case {
        const char* command;
        std::string name;
    } cases[] = {
        {"/FLASH", "fifo"},   {"/FLASH", "folder"},  {"/FLASH", "big.bin"}, {"/FLASH", "/dev/zero"},
        {"/FLASH", "empty.bin"},
        {"/FLASH", flash_file}, {"/FLASH", state_file}, {"/DUMP", "fifo"},  {"/DUMP", "folder"},
        {"/DUMP", "/dev/null"}, {"/DUMP", flash_file},  {"/DUMP", state_file},
    };
    const std::string flash = board.flash();
    for (const auto& c : cases) {
        FlashRun r = board.run({c.command, c.name});
        EXPECT_EQ(r.result.status, 1) << c.command << " " << c.name;
        const char* verb = std::string(c.command) == "/FLASH" ? "Open File : " : "Create File : ";
        EXPECT_TRUE(contains(r.result.out, verb + c.name + " => Failed !!!\r\n")) << r.result.out;
        EXPECT_EQ(r.trace, "") << c.command << " " << c.name << ": the EC was touched";
        EXPECT_TRUE(board.flash() == flash);
    }
    EXPECT_EQ(board.show()["ec_reset"], "0");
    EXPECT_TRUE(fs::is_fifo(board.file("fifo")));

    // A pipe given as the image.
    RunResult piped = run_shell("head -c 4096 /dev/zero | " + tool_command("qelflash") + " /FLASH -V1000 /dev/stdin",
                                {{"QEL_BOARD", board.dir()}});
    EXPECT_EQ(piped.status, 1);
    EXPECT_TRUE(contains(piped.out, "Open File : /dev/stdin => Failed !!!\r\n")) << piped.out;
    EXPECT_TRUE(board.flash() == flash);
}

// The trace never goes into the board's own files; a trace that cannot be
// written whole says so on standard error and leaves the exit status alone.
TEST(Trace, BoardFilesRefusedAndAShortTraceReported) {
    FlashBoard board("BF48", {}, pattern(kImage, 7));
    const std::string flash = board.flash();
    RunResult own = run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", board.dir() + "/flash.bin"}});
    EXPECT_EQ(own.status, 1);
    EXPECT_TRUE(contains(own.err, "(QEL_TRACE)\nis one of the board's own files")) << own.err;
    EXPECT_TRUE(board.flash() == flash);

    for (const auto& [args, status] : {std::pair<std::vector<std::string>, int>{{"/GETID"}, 0},
                                       {{"/DUMP", "-F10001", "d.bin"}, 1}}) {
        RunResult full = run_tool("qelflash", args, {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", "/dev/full"}},
                                  board.file(""));
        EXPECT_EQ(full.status, status) << args[0];
        EXPECT_EQ(lines(full.err), (std::vector<std::string>{platform_says("qelflash") + "trace file /dev/full (QEL_TRACE)",
                                                              "is incomplete: No space left on device"}))
            << args[0];
    }
}

// Nor into a file the run reads or writes itself: the image, the dump it
// replaces, a file of kept bytes. The trace is the run's own file from the
// start, so the image and the dump are refused as the board's files are,
// and a file of kept bytes is never appended to; before the EC is touched,
// the file as it was.
TEST(Trace, NeverIntoAFileTheRunReadsOrWrites) {
    FlashBoard board("DA13", {}, pattern(0x80000, 14));
    const std::string flash = board.flash();
    struct Case {
        std::vector<std::string> args;
        const char* trace;
        std::string holds;
        std::string says;  // on standard output, or on standard error when it is the platform's
    } cases[] = {
        {{"/FLASH", "-V1000", "fw.bin"}, "fw.bin", pattern(0x1000, 15), "Open File : fw.bin => Failed !!!\r\n"},
        {{"/DUMP", "-V1000", "d.bin"}, "d.bin", "older dump", "Create File : d.bin => Failed !!!\r\n"},
        {{"/ERASE", "-F1000", "-V800"}, "K0001800.BIN",
         kept_file(0xDA13, 'E', 0x1000, 0x1800, 0x1000, {{0x1800, flash.substr(0x1800, 0x800)}}),
         platform_says("qelflash") + "trace file K0001800.BIN (QEL_TRACE)\nholds flash bytes a stopped run kept\n"},
    };
    for (const auto& c : cases) {
        write_file(board.file(c.trace), c.holds);
        RunResult r = run_tool("qelflash", c.args, {{"QEL_BOARD", board.dir()}, {"QEL_TRACE", c.trace}}, board.file(""));
        EXPECT_EQ(r.status, 1) << c.trace;
        const bool platform = c.says.starts_with(platform_says("qelflash"));
        EXPECT_TRUE(contains(platform ? r.err : r.out, c.says)) << c.trace << "\n" << r.out << r.err;
        EXPECT_TRUE(read_file(board.file(c.trace)) == c.holds) << c.trace;
        EXPECT_EQ(board.show()["accesses"], "0") << c.trace << ": the EC was not touched";
        EXPECT_TRUE(board.flash() == flash);
    }
}

}  // namespace
