// Identification and the read path (/GETID, /DUMP, /CHKSUM) on virtual boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "fixture.h"

using namespace qeltest;

namespace {

// Runs the tool's read commands on virtual boards with a chosen chip and compares the console
// text, exit status, dump files and bus trace with what that chip and range call for. The table of
// parts drives the identification tests, other tests make the EC or its SPI engine slow, stuck or
// absent, and the last group checks ranges, checksums and dump files. A test sets up its board and
// files, runs the tool, then reads the board's keys, which hold the state after the run. The rule
// behind many checks is that a read gives the EC back: ec_reset ends as 0 unless the EC was
// already held.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Matched with ends_with, so these lines, down to the rule of 61 signs, must be the last thing the
// run prints.
std::string closing_lines() {
    return "Operation OK, system Halt...\r\n"
           "Please remove all powers of this system, and power it again..\r\n" +
           std::string(61, '=') + "\r\n";
}

// What the recogniser prints for each of the 48 identifiers: the name line
// and the family's summary form.
struct Part {
    // Four hex digits that also pick the board's chip. The last two are the printed DID; the first
    // two need not be the printed MID, as DA13 is reported with 0xEF.
    const char* id;
    const char* name;
    // Spaces between the name and "(MID", which differ by family and are compared exactly.
    int blanks;
    const char* mid;
    uint32_t size;
    uint32_t unit;
    // Picks the summary wording in identification(): 1 to 4 have their own case, and the table's 5
    // takes the default.
    int form;
};
// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Part; without it a failing case is shown as raw bytes.
void PrintTo(const Part& c, std::ostream* os) { *os << c.id; }


// Each id must appear once, because it also becomes the name of the test case and GoogleTest
// rejects duplicates.
const Part Parts[] = {
    {"0112", "S25FL004A", 3, "01", 0x80000, 0x10000, 2},
    {"0113", "S25FL008A", 3, "01", 0x100000, 0x10000, 2},
    {"1C11", "EN25F10", 1, "1C", 0x20000, 0x1000, 1},
    {"1C13", "EN25F40", 1, "1C", 0x80000, 0x1000, 1},
    {"1C14", "EN25F80", 1, "1C", 0x100000, 0x1000, 1},
    {"1F01", "AT25FS010", 1, "1F", 0x20000, 0x1000, 5},
    {"2011", "M25P10A", 1, "20", 0x20000, 0x8000, 5},
    {"2014", "M25PE80", 1, "20", 0x100000, 0x10000, 5},
    {"3713", "A25L040P", 6, "37", 0x80000, 0x10000, 2},
    {"3714", "A25L080P", 6, "37", 0x100000, 0x10000, 2},
    {"9D13", "Pm25LV080", 1, "9D", 0x100000, 0x1000, 1},
    {"9D1B", "Pm39LF/VF512", 1, "9D", 0x10000, 0x1000, 1},
    {"9D1C", "Pm39LF/VF010", 1, "9D", 0x20000, 0x1000, 1},
    {"9D3D", "Pm39LF/VF020", 1, "9D", 0x40000, 0x1000, 1},
    {"9D3E", "Pm39LF/VF040", 1, "9D", 0x80000, 0x1000, 1},
    {"9D7B", "Pm25LV512", 1, "9D", 0x10000, 0x1000, 1},
    {"9D7C", "Pm25LV010", 1, "9D", 0x20000, 0x1000, 1},
    {"9D7D", "Pm25LV020", 1, "9D", 0x40000, 0x1000, 1},
    {"9D7E", "Pm25LV040", 1, "9D", 0x80000, 0x1000, 1},
    {"9D7F", "Pm25LV080", 1, "9D", 0x100000, 0x1000, 1},
    {"BF43", "SST25LF020A", 3, "BF", 0x40000, 0x1000, 1},
    {"BF44", "SST25LF040A", 3, "BF", 0x80000, 0x1000, 1},
    {"BF48", "SST25VF512A", 3, "BF", 0x10000, 0x1000, 1},
    {"BF80", "SST25LF080A", 3, "BF", 0x100000, 0x1000, 1},
    {"BF8D", "SST25VF040B", 3, "BF", 0x80000, 0x1000, 1},
    {"BF8E", "SST25VF080B", 3, "BF", 0x100000, 0x1000, 1},
    {"BFD4", "SST39LF/VF512", 1, "BF", 0x10000, 0x1000, 1},
    {"BFD5", "SST39LF/VF010", 1, "BF", 0x20000, 0x1000, 1},
    {"BFD6", "SST39LF/VF020", 1, "BF", 0x40000, 0x1000, 1},
    {"BFD7", "SST39LF/VF040", 1, "BF", 0x80000, 0x1000, 1},
    {"BFD8", "SST39LF/VF080", 1, "BF", 0x100000, 0x1000, 1},
    {"BFD9", "SST39LF/VF016", 1, "BF", 0x200000, 0x1000, 1},
    {"C210", "MX25L512", 2, "C2", 0x10000, 0x1000, 4},
    {"C211", "MX25L1005", 1, "C2", 0x20000, 0x1000, 4},
    {"C212", "MX25L2005", 1, "C2", 0x40000, 0x1000, 4},
    {"C213", "MX25L4005", 1, "C2", 0x80000, 0x1000, 4},
    {"C214", "MX25L8005", 1, "C2", 0x100000, 0x1000, 4},
    {"C215", "MX25L1605", 1, "C2", 0x200000, 0x1000, 4},
    {"C24F", "MX29LV040", 1, "C2", 0x80000, 0x1000, 4},
    {"DA11", "W25X10", 1, "EF", 0x20000, 0x1000, 1},
    {"DA12", "W25X20", 1, "EF", 0x40000, 0x1000, 1},
    {"DA13", "W25X40", 1, "EF", 0x80000, 0x1000, 1},
    {"DA14", "W25X80", 1, "EF", 0x100000, 0x1000, 1},
    {"DA15", "W25X16", 1, "EF", 0x200000, 0x1000, 1},
    {"DAB6", "W39L040p", 1, "DA", 0x80000, 0x1000, 1},
    {"EF10", "NX25P10", 5, "EF", 0x20000, 0x10000, 3},
    {"EF11", "NX25P20", 5, "EF", 0x40000, 0x10000, 3},
    {"EF12", "NX25P40", 5, "EF", 0x80000, 0x10000, 3},
};

std::string identification(const Part& p) {
    // Going through a number drops leading zeros, as the tool's output does: "1F01" gives "01",
    // then 1, then "DID = 0x1".
    std::string did = hex(std::stoul(std::string(p.id).substr(2), nullptr, 16));
    std::string s = std::string(p.name) + std::string(p.blanks, ' ') + "(MID = 0x" + p.mid +
                    ", DID = 0x" + did + ") \n";
    std::string size = "Flash Size ========> 0x" + hex(p.size) + " bytes\r\n";
    // Forms 1 to 4 print hex sizes and differ in the erase line; form 4 keeps the "Unit/Time"
    // label but gives no time. The default form is one decimal line: for 1F01, "size = 131072
    // bytes, erase unit = 4096 bytes". The name line before them ends in a bare line feed, the
    // others in CR LF.
    switch (p.form) {
    case 1: return s + size + "Flash Erase Unit ==> 0x" + hex(p.unit) + " bytes\r\n";
    case 2: return s + size + "Flash Erase Unit/Time ==> 0x" + hex(p.unit) + " bytes per 1.5s\r\n";
    case 3: return s + size + "Flash Erase Unit/Time ==> 0x" + hex(p.unit) + " bytes per 2s\r\n";
    case 4: return s + size + "Flash Erase Unit/Time ==> 0x" + hex(p.unit) + " bytes\r\n";
    default:
        return s + "size = " + std::to_string(p.size) + " bytes, erase unit = " +
               std::to_string(p.unit) + " bytes\r\n";
    }
}

}  // namespace

class EveryPart : public ::testing::TestWithParam<Part> {};

TEST_P(EveryPart, GetidPrintsItsLinesAndReleasesTheEc) {
    const Part& p = GetParam();
    FlashBoard board(p.id);
    FlashRun r = board.run({"/GETID"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    const std::string& out = r.result.out;
    std::string expected = identification(p) + std::string(61, '=') + "\r\n";
    EXPECT_NE(out.find("method "), std::string::npos);
    // The leading blank and line break are the end of the "method" debug line, so the name line
    // has to follow it with nothing between.
    EXPECT_NE(out.find(" \r\n" + expected), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with(closing_lines())) << out;
    EXPECT_EQ(board.show()["ec_reset"], "0");
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPart, ::testing::ValuesIn(Parts),
                         [](const ::testing::TestParamInfo<Part>& info) {
                             return std::string(info.param.id);
                         });

TEST(Identification, DebugLinesShowWhereTheCodesCameFrom) {
    // A first byte of 7F is passed over and the MID taken from the second, so 7F 9D 7C gives MID
    // 9d, DID 7c. Three FF bytes lead to method 1, and so does 3713, although its first answer is
    // readable.
    struct Case {
        const char* chip;
        const char* jedec_line;
        const char* method_line;
    } cases[] = {
        {"DA13", "1st ef , 2nd 30, thd 13 \r\n", "method 0, MID ef, DID 13 \r\n"},
        {"9D7C", "1st 7f , 2nd 9d, thd 7c \r\n", "method 0, MID 9d, DID 7c \r\n"},
        {"3713", "1st 37 , 2nd 30, thd 13 \r\n", "method 1, MID 37, DID 13 \r\n"},
        {"EF11", "1st ff , 2nd ff, thd ff \r\n", "method 1, MID ef, DID 11 \r\n"},
        {"BF43", "1st ff , 2nd ff, thd ff \r\n", "method 1, MID bf, DID 43 \r\n"},
        {"2014", "1st 20 , 2nd 80, thd 14 \r\n", "method 0, MID 20, DID 14 \r\n"},
    };
    for (const auto& c : cases) {
        FlashBoard board(c.chip);
        FlashRun r = board.run({"/GETID"});
        EXPECT_EQ(r.result.status, 0) << c.chip << r.result.out;
        // The two lines are joined before the search, so they must be adjacent and in this order.
        EXPECT_NE(r.result.out.find(std::string(c.jedec_line) + c.method_line), std::string::npos)
            << c.chip << "\n" << r.result.out;
    }
}

// Nothing at the window (every read 0xFF): the reset register reads as held,
// but the index-low port does not give back the 0x14 just written. One line
// naming the window, and after that read nothing more goes to the window:
// nothing was changed, so nothing is reported held. An EC that is held with
// every other bit of its reset register set also reads 0xFF there, and is
// no mistaken for nothing: it gives its index back.
TEST(Identification, NoEcAtTheWindowIsSaidInOneLine) {
    // The next line says where else to look: the other window boards use.
    const std::string kTry380 = "Try window 0x380 (-XQ) or -B<hex>,\r\nor this machine has no EC of this kind\r\n";
    struct Case {
        std::vector<std::string> options, args;
        std::string says;  // what the output ends with
        // Window base; the ports used are base + 1 and base + 2 for the high and low index bytes
        // and base + 3 for the data.
        uint32_t base;
    } cases[] = {
        {{"--no-ec"}, {"/GETID"}, "*\r\nno EC answers at the window 0xFF2C\r\n" + kTry380, 0xFF2C},
        {{"--no-ec"}, {"/FLASH", "fw.bin"}, "Bytes>\nno EC answers at the window 0xFF2C\r\n" + kTry380, 0xFF2C},
        {{"--no-ec"}, {"/ERASE", "-V1000"}, "*\r\nno EC answers at the window 0xFF2C\r\n" + kTry380, 0xFF2C},
        {{"--no-ec", "--window", "380"}, {"/DUMP", "-B380", "d.bin"},
         "*\r\nno EC answers at the window 0x380\r\n"
         "Try window 0xFF2C (no -B) or -B<hex>,\r\nor this machine has no EC of this kind\r\n",
         0x380},
        {{"--no-ec", "--window", "300"}, {"/GETID", "-B300"},
         "*\r\nno EC answers at the window 0x300\r\n"
         "Try window 0xFF2C (no -B) or 0x380 (-XQ),\r\nor this machine has no EC of this kind\r\n",
         0x300},
    };
    for (const auto& c : cases) {
        const std::string name = c.options.back() + " " + c.args[0];
        FlashBoard board("DA13", c.options, pattern(0x80000, 2));
        write_file(board.file("fw.bin"), pattern(0x1000, 3));
        write_file(board.file("d.bin"), "older dump");
        FlashRun r = board.run(c.args);
        EXPECT_EQ(r.result.status, 1) << name;
        EXPECT_TRUE(r.result.out.ends_with(c.says)) << name << "\n" << r.result.out;
        // Builds one trace line with a four-digit port: base 0x380 and offset 1 with "FE" give
        // "out8 0381 FE".
        auto at = [&c](const char* access, uint32_t offset, const char* value) {
            char port[8];
            std::snprintf(port, sizeof port, "%04X", c.base + offset);
            return std::string(access) + " " + port + " " + value;
        };
        // Three accesses make one register write: FE81 = 03, then FE80 = 48. The last four select
        // FF14, read its data as FF and read the low index back as FF instead of 14. The whole
        // trace is compared, so one access more would fail the test.
        EXPECT_EQ(lines(r.trace), (std::vector<std::string>{
                                      at("out8", 1, "FE"), at("out8", 2, "81"), at("out8", 3, "03"),
                                      at("out8", 1, "FE"), at("out8", 2, "80"), at("out8", 3, "48"),
                                      at("out8", 1, "FF"), at("out8", 2, "14"), at("in8", 3, "FF"),
                                      at("in8", 2, "FF")}))
            << name;
        // An older dump must survive the /DUMP case, which names this file; the flash check covers
        // the /FLASH and /ERASE cases.
        EXPECT_TRUE(read_file(board.file("d.bin")) == "older dump") << name;
        EXPECT_TRUE(board.flash() == pattern(0x80000, 2)) << name;
    }

    // The other bits 0xFE plus the reset bit 0x01 make 0xFF, the value an empty window gives. The
    // run must still identify the chip and leave the register at 0xFF.
    FlashBoard held("DA13", {"--ec-reset", "--reset-reg", "FE"});
    FlashRun r = held.run({"/GETID"});
    EXPECT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_TRUE(contains(r.result.out, "W25X40 (MID = 0xEF, DID = 0x13) \n")) << r.result.out;
    EXPECT_TRUE(contains(r.result.out, "the EC stays held in reset: do not remove power")) << r.result.out;
    EXPECT_EQ(held.show()["reset_reg"], "0xFF");
}

TEST(Identification, EngineThatStaysBusyEndsInTheTimeoutLine) {
    // At 3 us a poll, four thousand million busy reads would last about 12000 s of board time, so
    // the wait can end only by its 100 ms bound.
    FlashBoard board("DA13", {"--isp-busy", "4000000000"});
    FlashRun r = board.run({"/CHKSUM"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.out.find("SPI engine of the EC at port 0xFF2C still busy after 100 ms !!!\r\n"),
              std::string::npos)
        << r.result.out;
    EXPECT_EQ(board.show()["ec_reset"], "0") << "the read path changes nothing: the EC runs again";
}

// Each byte just under the 100 ms bound: the engine's busy time over one
// 4096-byte chunk is bounded as well, so the run ends within seconds of
// board time instead of hours. A slow but sound engine still gets through.
TEST(Identification, EngineBusyTimeIsBoundedPerChunk) {
    // At 3 us a read, 30000 reads make 90 ms a byte, under the single-byte bound. 400 reads make
    // 1.2 ms, but about 4.9 s over 4096 bytes, so the chunk bound must stop that too. 20 reads
    // make 60 us, about 0.25 s a chunk, and the run passes.
    struct Case {
        const char* busy_reads;  // each read of the control register is 3 us on the board
        int status;
    } cases[] = {{"30000", 1}, {"400", 1}, {"20", 0}};
    for (const auto& c : cases) {
        FlashBoard board("DA13", {"--isp-busy", c.busy_reads});
        FlashRun r = board.run({"/CHKSUM", "-V2000"});
        EXPECT_EQ(r.result.status, c.status) << c.busy_reads << r.result.out;
        auto keys = board.show();
        EXPECT_EQ(keys["ec_reset"], "0") << "the read path changes nothing: the EC runs again";
        if (c.status == 0) {
            EXPECT_NE(r.result.out.find("Operation OK"), std::string::npos);
            continue;
        }
        // The milliseconds depend on when the bound is noticed, so only the text before and after
        // the number is compared.
        const std::string line = "\r\nSPI engine of the EC at port 0xFF2C still busy after ";
        const size_t at = r.result.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.result.out;
        EXPECT_TRUE(r.result.out.substr(at).ends_with(" ms in 4096 bytes !!!\r\n")) << r.result.out.substr(at);
        EXPECT_LT(std::stoull(keys["elapsed_us"]), 3000000u) << "board time of the whole run";
    }
}

TEST(Identification, EcThatNeverTakesTheCommandIsResetAnyway) {
    FlashBoard board("DA13", {"--ibf", "4000000000"});
    FlashRun r = board.run({"/GETID"});
    EXPECT_EQ(r.result.status, 0) << r.result.out.substr(r.result.out.size() - 400);
    // A command that is not taken is reported but is no failure: the reset goes ahead and
    // identification still ends with status 0.
    EXPECT_NE(r.result.out.find("EC did not take command 0xD8 on port 0x66"), std::string::npos);
}

// One "." per status read that shows the command still pending, for one
// line at most: then the wait goes on without printing, to its bound.
TEST(EcHandling, PreResetWaitPrintsOneLineOfDotsAtMost) {
    // The first field is how many status reads show the command pending. 64 and 65 both give 64
    // dots, which pins the limit, and only the count that outlasts the 1000 ms bound adds the
    // message.
    struct Case {
        const char* ibf;
        size_t dots;
        const char* after;  // what follows the dots
    } cases[] = {
        {"0", 0, ",\r\nEC enter Reset Mode !!!\r\n"},
        {"3", 3, ",\r\nEC enter Reset Mode !!!\r\n"},
        {"64", 64, ",\r\nEC enter Reset Mode !!!\r\n"},
        {"65", 64, ",\r\nEC enter Reset Mode !!!\r\n"},
        {"100000", 64, ",\r\nEC enter Reset Mode !!!\r\n"},
        {"4000000000", 64,
         "\r\nEC did not take command 0xD8 on port 0x66 within 1000 ms, resetting it without\r\n"
         ",\r\nEC enter Reset Mode !!!\r\n"},
    };
    for (const auto& c : cases) {
        FlashBoard board("DA13", {"--ibf", c.ibf});
        FlashRun r = board.run({"/GETID"});
        EXPECT_EQ(r.result.status, 0) << c.ibf;
        // The line break before the dots and the text after them fix both ends, so one dot too
        // many fails as surely as one too few.
        EXPECT_TRUE(contains(r.result.out, "*\r\n" + std::string(c.dots, '.') + c.after))
            << c.ibf << "\n" << r.result.out.substr(0, 600);
    }
}

TEST(EcHandling, TraceShowsWatchdogCommandAndResetInOrder) {
    FlashBoard board("DA13");
    FlashRun r = board.run({"/GETID"});
    ASSERT_EQ(r.result.status, 0);
    auto s = summary(r.items());
    // The first eight steps come before the EC is held: two watchdog writes, a look at the reset
    // register, the command, two status reads, a pause and a second look at the register. The
    // status is 02 while the command is pending and 00 once it is taken.
    std::vector<std::string> head(s.begin(), s.begin() + 8);
    EXPECT_EQ(head, (std::vector<std::string>{"ec w FE81 03", "ec w FE80 48", "ec r FF14 00",
                                              "out8 0066 D8", "in8 0066 02", "in8 0066 00",
                                              "delay 100", "ec r FF14 00"}));
    // The reset bit must be set before the first SPI exchange, so the order of these two entries
    // matters.
    EXPECT_EQ(s[8], "ec w FF14 01");
    EXPECT_EQ(s[9], "spi 9F 00 00 00");
    // The release mirrors the start: a pause, a read of the register, a write with the reset bit
    // cleared, and a last pause that gives the EC time before the run ends.
    std::vector<std::string> tail(s.end() - 4, s.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"delay 100", "ec r FF14 01", "ec w FF14 00", "delay 500"}));
    // One dot, for the single status read above that still showed 02.
    EXPECT_NE(r.result.out.find(".,\r\nEC enter Reset Mode !!!\r\n"), std::string::npos);
}

TEST(EcHandling, EcAlreadyInResetIsLeftAsFound) {
    FlashBoard board("DA13", {"--ec-reset"});
    FlashRun r = board.run({"/GETID"});
    ASSERT_EQ(r.result.status, 0);
    auto s = summary(r.items());
    EXPECT_EQ(s[2], "ec r FF14 01");
    EXPECT_EQ(s[3], "spi 9F 00 00 00") << "no command, no pause, no write when already in reset";
    // This comma ends the wait for the pre-reset command, so its absence shows that the wait was
    // skipped.
    EXPECT_EQ(r.result.out.find(",\r\n"), std::string::npos);
}

// The values written to one EC register, in order, from the raw trace.
std::vector<std::string> ec_writes(const std::string& trace, const std::string& reg) {
    // Works on raw port lines and follows the default window. The index bytes are kept from line
    // to line, since a data write goes to the address set last, even when just one index byte was
    // renewed.
    std::vector<std::string> values;
    std::string high, low;
    for (const std::string& line : lines(trace)) {
        // The prefix "out8 FF2D " is ten characters long, so the rest of the line from position 10
        // is the value.
        if (line.starts_with("out8 FF2D ")) high = line.substr(10);
        if (line.starts_with("out8 FF2E ")) low = line.substr(10);
        if (line.starts_with("out8 FF2F ") && high + low == reg) values.push_back(line.substr(10));
    }
    return values;
}

// The bits of the engine's control register and of the reset register that
// the EC keeps for itself come back as they were: the tool changes only the
// select bits and the reset bit, by read-modify-write.
TEST(EcHandling, OtherBitsOfControlAndResetRegistersAreKept) {
    FlashBoard board("DA13", {"--isp-control", "41", "--reset-reg", "80"});
    FlashRun r = board.run({"/CHKSUM", "-V100"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    auto control = ec_writes(r.trace, "FEAD");
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(control.empty());
    // Selecting the chip sets the bits 0x18, so 0x41 becomes 0x59, and the release writes 0x41
    // back. Writes must therefore alternate, starting with a select.
    for (size_t k = 0; k < control.size(); ++k) EXPECT_EQ(control[k], k % 2 ? "41" : "59") << k;
    // Holding the EC turns 0x80 into 0x81 and the release restores 0x80; there must be no third
    // write.
    EXPECT_EQ(ec_writes(r.trace, "FF14"), (std::vector<std::string>{"81", "80"}));
    auto keys = board.show();
    EXPECT_EQ(keys["isp_control"], "0x41");
    EXPECT_EQ(keys["reset_reg"], "0x80");
    EXPECT_EQ(keys["ec_reset"], "0");
}

// Answers to 0x9F and 0x90 that no chip gives, from the board: what the
// tool saw is in its debug lines, and a part it does not know is refused.
TEST(Identification, AnswersTheBoardPutsInPlaceOfTheChips) {
    // FF FF and 00 00 from 0x90 both end in method 2, while FF 00 is still taken as a method 1
    // answer with DID 0. The JEDEC answer FF 00 FF is not used, and the chip's own 0x90 answer, EF
    // 12, identifies it. The debug lines pad a value to two places with a blank; the refusal does
    // not.
    struct Case {
        const char* chip;
        std::vector<std::string> answers;
        const char* lines;    // the two debug lines
        const char* refusal;  // nullptr: a known part
    } cases[] = {
        {"DA13", {"--jedec", "EF3099"}, "1st ef , 2nd 30, thd 99 \r\nmethod 0, MID ef, DID 99 \r\n",
         "Non-Supported Flash Part : (0xEF, DID = 0x99) \n"},
        {"BF43", {"--rems", "FFFF"}, "1st ff , 2nd ff, thd ff \r\nmethod 2, MID ff, DID ff \r\n",
         "Non-Supported Flash Part : (0xFF, DID = 0xFF) \n"},
        {"BF43", {"--rems", "FF00"}, "1st ff , 2nd ff, thd ff \r\nmethod 1, MID ff, DID  0 \r\n",
         "Non-Supported Flash Part : (0xFF, DID = 0x0) \n"},
        {"DA13", {"--jedec", "000000", "--rems", "0000"}, "1st  0 , 2nd  0, thd  0 \r\nmethod 2, MID  0, DID  0 \r\n",
         "Non-Supported Flash Part : (0x0, DID = 0x0) \n"},
        {"DA13", {"--jedec", "FF00FF"}, "1st ff , 2nd  0, thd ff \r\nmethod 1, MID ef, DID 12 \r\n", nullptr},
        {"BF43", {"--jedec", "BF258D"}, "1st bf , 2nd 25, thd 8d \r\nmethod 0, MID bf, DID 8d \r\n", nullptr},
    };
    for (const auto& c : cases) {
        FlashBoard board(c.chip, c.answers);
        FlashRun r = board.run({"/GETID"});
        EXPECT_NE(r.result.out.find(c.lines), std::string::npos) << c.chip << r.result.out;
        EXPECT_EQ(r.result.status, c.refusal ? 1 : 0) << c.chip;
        if (c.refusal) {
            EXPECT_NE(r.result.out.find(c.refusal), std::string::npos) << r.result.out;
        }
    }
}

// Read path ranges on a 0x20000-byte part (EN25F10) holding a pattern.
struct ReadCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Left at 0 in the refused cases, where the test stops before using them.
    uint32_t from, size;  // the range dumped when accepted
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }


class ReadRanges : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRanges, DumpAndChecksumAgree) {
    const ReadCase& c = GetParam();
    const std::string image = pattern(0x20000, 3);
    FlashBoard board("1C11", {}, image);
    // Both commands get the same range on the same board, so the dump and the checksum are
    // measured against one slice of the image.
    for (const char* command : {"/DUMP", "/CHKSUM"}) {
        std::vector<std::string> args{command};
        args.insert(args.end(), c.args.begin(), c.args.end());
        bool dump = std::string(command) == "/DUMP";
        // The file name goes after the options, and /CHKSUM takes none.
        if (dump) args.push_back("dump.bin");
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, c.status) << command << r.result.out;
        EXPECT_EQ(board.show()["ec_reset"], "0") << command;
        if (c.status != 0) {
            EXPECT_NE(r.result.out.find("Start Address + Operation Volume > Flash Size.. Error!!!\r\n"),
                      std::string::npos);
            // A refused range must be noticed before the dump file is made, so no file may exist,
            // not even an empty one.
            EXPECT_FALSE(std::filesystem::exists(board.file("dump.bin")));
            continue;
        }
        // A start equal to the image size is valid for substr and gives an empty string, which the
        // case that reads nothing relies on.
        std::string range = image.substr(c.from, c.size);
        // One "R" is printed per chunk of up to 4096 bytes, rounded up: 0x1001 bytes give two, 0
        // bytes give none. The checksum is the sum of the bytes in the range.
        EXPECT_NE(r.result.out.find("Start Reading Flash....\r\n" + std::string(c.size / 4096 + (c.size % 4096 != 0), 'R') +
                                    "\r\nFlash CheckSum : 0x" + hex(byte_sum(range)) + "\r\n"),
                  std::string::npos)
            << r.result.out;
        if (dump) {
            EXPECT_EQ(read_file(board.file("dump.bin")), range);
            std::filesystem::remove(board.file("dump.bin"));
        }
    }
}

// The end may equal the size but not pass it: 0x1F000 + 0x1000 = 0x20000 is read, one byte more is
// refused. In 32 bits 0xFFFFF000 + 0x2000 wraps to 0x1000, which would look like a valid end, so
// that case needs a check that does not rely on the wrapped sum.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRanges,
    ::testing::Values(ReadCase{"WholePart", {}, 0, 0, 0x20000},
                      ReadCase{"TwoChunks", {"-F1000", "-V2000"}, 0, 0x1000, 0x2000},
                      ReadCase{"OddVolume", {"-F10", "-V1001"}, 0, 0x10, 0x1001},
                      ReadCase{"StartAtSizeReadsNothing", {"-F20000"}, 0, 0x20000, 0},
                      ReadCase{"StartAboveSizeRefused", {"-F20001"}, 1, 0, 0},
                      ReadCase{"EndsAtSize", {"-F1F000", "-V1000"}, 0, 0x1F000, 0x1000},
                      ReadCase{"OneBytePastSize", {"-F1F000", "-V1001"}, 1, 0, 0},
                      ReadCase{"SumWrapsIs Refused", {"-FFFFFF000", "-V2000"}, 1, 0, 0}),
    [](const ::testing::TestParamInfo<ReadCase>& info) {
        std::string n = info.param.name;
        // GoogleTest allows no blanks in a test name, so they are taken out here: "SumWrapsIs
        // Refused" becomes "SumWrapsIsRefused".
        n.erase(std::remove(n.begin(), n.end(), ' '), n.end());
        return n;
    });

TEST(ReadPath, ErasedPartChecksum) {
    FlashBoard board("1C11");
    FlashRun r = board.run({"/CHKSUM"});
    ASSERT_EQ(r.result.status, 0);
    // Every byte of an erased part reads 0xFF, so the sum is 0x20000 * 0xFF = 0x1FE0000; a 16-bit
    // sum could not hold it.
    EXPECT_NE(r.result.out.find("\r\nFlash CheckSum : 0x1FE0000\r\n"), std::string::npos);
}

TEST(ReadPath, FastReadChunkIsOneSelectCycleOf4101Bytes) {
    FlashBoard board("1C11", {}, pattern(0x20000, 5));
    // From 0x1F000 the part has 0x1000 bytes left, exactly one chunk, so a single fast read covers
    // the range.
    FlashRun r = board.run({"/CHKSUM", "-F1F000"});
    ASSERT_EQ(r.result.status, 0);
    auto spi = r.spi();
    auto read = std::find_if(spi.begin(), spi.end(), [](const Item& i) { return i.sent()[0] == 0x0B; });
    ASSERT_NE(read, spi.end());
    // Command 0B and the three address bytes of 0x1F000, highest first; the 4097 bytes after them
    // are only counted.
    EXPECT_EQ(read->str(), "spi 0B 01 F0 00 +4097");
    EXPECT_EQ(read->received().size(), 4097u) << "dummy byte, then 4096 data bytes";
    // The exchanges are 4 for command and address, 1 dummy and 4096 data, 4101 in all.
    EXPECT_EQ(read->polls, 4101u + 1u) << "one busy poll per exchange, one more at the release";
}

TEST(ReadPath, ParallelPartDumpsLikeAnyOther) {
    const std::string image = pattern(0x80000, 9);
    FlashBoard board("C24F", {}, image);
    // Without -F the read starts at 0, so the file must equal the first 0x3000 bytes, three whole
    // chunks.
    FlashRun r = board.run({"/DUMP", "-V3000", "x.bin"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_EQ(read_file(board.file("x.bin")), image.substr(0, 0x3000));
}

TEST(ReadPath, DumpFileThatCannotBeCreated) {
    FlashBoard board("1C11");
    FlashRun r = board.run({"/DUMP", "no/such/dir/x.bin"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.out.find("Create File : no/such/dir/x.bin => Failed !!!\r\n"), std::string::npos);
    // A failed create still has to go through the release, or the machine would be left with its
    // EC stopped.
    EXPECT_EQ(board.show()["ec_reset"], "0");
}

// The ignored signal stays ignored across exec, so the write past the limit returns an error
// instead of killing the tool. 16 blocks of 512 bytes hold two 4096-byte chunks; the tool must
// then report the failure, remove the partial file and let the EC run.
TEST(ReadPath, DumpThatCannotBeWrittenWholeIsRemoved) {
    FlashBoard board("1C11");
    std::string trace = board.file("t.txt");
    // A file-size limit of 8 KB makes the third chunk's write fail.
    RunResult r = run_shell("cd '" + board.file("") + "' && trap '' XFSZ && ulimit -f 16 && exec " +
                                tool_command("qelflash") + " /DUMP d.bin",
                            {{"QEL_BOARD", board.dir()}});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Write File : d.bin => Failed !!!\r\n"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(board.file("d.bin")));
    EXPECT_EQ(board.show()["ec_reset"], "0");
}
