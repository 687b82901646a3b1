// /VERIFY on virtual boards: the flash read with fast reads only and compared
// with an image, every difference counted, the first few shown, and nothing
// on the board changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "fixture.h"

using namespace qeltest;

namespace {

constexpr size_t kPart = 0x20000;  // EN25F10 (1C11): 4 KB erase units, 256-byte pages
const std::string kFlash = pattern(kPart, 31);

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// kFlash with the bytes at addresses set to 0x00 (a pattern byte never is).
std::string changed(std::vector<size_t> addresses, std::string image = kFlash) {
    for (size_t a : addresses) image[a] = '\0';
    return image;
}

std::string every_256th() {
    std::vector<size_t> addresses;
    for (size_t a = 0; a < kPart; a += 0x100) addresses.push_back(a);
    return changed(addresses);
}

// The line of one difference.
std::string difference(uint32_t address, unsigned char flash, unsigned char image) {
    char b[64];
    std::snprintf(b, sizeof b, "  0x%06X : flash 0x%02X, image 0x%02X\r\n", address, flash, image);
    return b;
}

// The image's byte for each address is compared; past its end, 0xFF.
std::string differences(const std::vector<uint32_t>& addresses, const std::string& image) {
    std::string s;
    for (uint32_t a : addresses)
        s += difference(a, static_cast<unsigned char>(kFlash[a]),
                        a < image.size() ? static_cast<unsigned char>(image[a]) : 0xFF);
    return s;
}

std::string matched(uint32_t size, uint32_t from) {
    return "Verify OK: 0x" + hex(size) + " bytes at 0x" + hex(from) + " match fw.bin\r\n";
}

std::string differ(uint32_t count, uint32_t size, uint32_t from) {
    return "Verify Error: 0x" + hex(count) + " of 0x" + hex(size) + " bytes at 0x" + hex(from) +
           "\r\ndiffer from fw.bin !!!\r\n";
}

// The SPI commands a run sent, by opcode, and the flash range its fast reads
// covered, which must follow one another from the first.
struct Wire {
    std::vector<uint8_t> opcodes;
    uint32_t read_from = 0, read_size = 0;
    bool reads_in_order = true;
};

Wire wire_of(const FlashRun& r) {
    Wire w;
    for (const Item& i : r.spi()) {
        const std::vector<uint8_t> sent = i.sent();
        if (std::find(w.opcodes.begin(), w.opcodes.end(), sent[0]) == w.opcodes.end()) w.opcodes.push_back(sent[0]);
        if (sent[0] != 0x0B) continue;
        const uint32_t at = static_cast<uint32_t>(sent[1] << 16 | sent[2] << 8 | sent[3]);
        const uint32_t size = static_cast<uint32_t>(i.received().size()) - 1;  // the dummy byte first
        if (w.read_size == 0) w.read_from = at;
        w.reads_in_order = w.reads_in_order && at == w.read_from + w.read_size && size <= 4096;
        w.read_size += size;
    }
    return w;
}

// Identification (0x9F, 0x90), status reads and fast reads: nothing that
// writes, erases, unprotects or even enables a write reaches the part.
void only_reads_reached_the_part(const FlashRun& r) {
    for (uint8_t opcode : wire_of(r).opcodes)
        EXPECT_TRUE(opcode == 0x9F || opcode == 0x90 || opcode == 0x05 || opcode == 0x0B)
            << "SPI command 0x" << hex(opcode) << " sent";
}

struct VerifyCase {
    const char* name;
    std::vector<std::string> args;  // switches; the image fw.bin comes last
    std::string image;
    int status;
    std::string says;  // after the run's last identification line, up to the closing
    uint32_t from, size;  // the range read
};
void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

std::string read_out(uint32_t size, const std::string& result) {
    return "Start Verifying Flash....\r\n" + std::string(size / 4096 + (size % 4096 != 0), 'R') + "\r\n" + result +
           std::string(61, '=') + "\r\n";
}

VerifyCase compared(const char* name, std::vector<std::string> args, std::string image, uint32_t from,
                    uint32_t size, uint32_t count = 0, std::vector<uint32_t> shown = {}) {
    std::string result = count ? differ(count, size, from) + differences(shown, image) : matched(size, from);
    return {name, std::move(args), image, count ? 1 : 0, read_out(size, result), from, size};
}

VerifyCase refused(const char* name, std::vector<std::string> args, std::string image, std::string says) {
    return {name, std::move(args), std::move(image), 1, std::move(says), 0, 0};
}

const std::string kRange = " Volume size Error or Start Address Error!!!\r\n";

}  // namespace

class VerifyCases : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyCases, ComparesAndChangesNothing) {
    const VerifyCase& c = GetParam();
    FlashBoard board("1C11", {}, kFlash);
    write_file(board.file("fw.bin"), c.image);
    const std::string status = board.show()["status"];
    std::vector<std::string> args{"/VERIFY"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("fw.bin");
    FlashRun r = board.run(args);
    EXPECT_EQ(r.result.status, c.status) << r.result.out;
    const std::string& out = r.result.out;
    const size_t at = out.rfind("bytes\r\n", out.find("Start Verifying"));
    EXPECT_TRUE(contains(out, c.says)) << out.substr(at == std::string::npos ? 0 : at);
    if (c.status == 0) {
        EXPECT_TRUE(contains(out, "Operation OK, system Halt...\r\n")) << "the usual closing";
    }
    // A flash that differs is never reported as an operation that went well.
    if (c.status == 1 && c.size) {
        EXPECT_TRUE(contains(out, "Verify failed, system Halt...\r\n")) << out;
        EXPECT_FALSE(contains(out, "Operation OK")) << out;
    }
    EXPECT_TRUE(board.flash() == kFlash) << "the flash changed";
    auto keys = board.show();
    EXPECT_EQ(keys["status"], status);
    EXPECT_EQ(keys["wel"], "0");
    EXPECT_EQ(keys["ec_reset"], "0");
    only_reads_reached_the_part(r);
    const Wire w = wire_of(r);
    EXPECT_EQ(w.read_from, c.from);
    EXPECT_EQ(w.read_size, c.size);
    EXPECT_TRUE(w.reads_in_order);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VerifyCases,
    ::testing::Values(
        compared("Equal", {}, kFlash, 0, kPart),
        compared("FirstByte", {}, changed({0}), 0, kPart, 1, {0}),
        compared("LastByte", {}, changed({kPart - 1}), 0, kPart, 1, {kPart - 1}),
        compared("PageAndChunkBoundaries", {}, changed({0x2FF, 0x300, 0xFFF, 0x1000}), 0, kPart, 4,
                 {0x2FF, 0x300, 0xFFF, 0x1000}),
        compared("ManyShowTheFirstEight", {}, every_256th(), 0, kPart, 0x200,
                 {0x000, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700}),
        compared("StartAndVolume", {"-F1000", "-V2000"}, kFlash.substr(0x1000, 0x2000), 0x1000, 0x2000),
        compared("StartAndOffset", {"-F1000", "-O1000"}, changed({0xFFF}), 0x1000, 0x1F000),
        compared("StartVolumeOffset", {"-F10000", "-V10", "-O10000"}, changed({0x10010}), 0x10000, 0x10),
        // Without -O the image is read from its first byte, as /FLASH reads it.
        compared("StartWithoutOffset", {"-F1F000"}, kFlash.substr(0x1F000, 3) + kFlash.substr(3, 0x1F000),
                 0x1F000, 3),
        compared("ImageLongerThanTheRange", {"-V1000"}, changed({0x1000}), 0, 0x1000),
        // Bytes past the image's end are compared with the 0xFF /FLASH leaves.
        compared("ImageShorterThanTheRange", {"-V3000"}, kFlash.substr(0, 0x1000), 0, 0x3000, 0x2000,
                 {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007}),
        refused("Misaligned", {"-F800"}, kFlash, "The Start Address 0x800 should be 0x1000 alignment!.....\r\n"),
        refused("PastThePart", {"-F1F000", "-V1001"}, kFlash, kRange),
        refused("ImagePastThePart", {"-F10000"}, kFlash.substr(0, 0x11000) + kFlash, kRange),
        refused("OffsetBeyondTheImage", {"-O20001"}, kFlash, kRange),
        refused("NothingLeftToCompare", {"-F20000"}, kFlash, kRange),
        refused("EmptyImage", {}, "", "file size <0x0 Bytes>\nOpen File : fw.bin => Failed !!!\r\n")),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// An image that cannot be opened is refused before the EC is touched.
TEST(Verify, MissingImageTouchesNothing) {
    FlashBoard board("1C11", {}, kFlash);
    FlashRun r = board.run({"/VERIFY"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_TRUE(r.result.out.ends_with("*\r\nOpen File : KBC.BIN => Failed !!!\r\n")) << r.result.out;
    EXPECT_EQ(r.trace, "");
}

// What /FLASH writes, /VERIFY with the same switches finds there, down to
// the bytes /FLASH leaves erased past a short image; the next /FLASH of
// another image makes it differ.
TEST(Verify, FindsWhatFlashWithTheSameSwitchesWrote) {
    struct Case {
        std::vector<std::string> switches;
        size_t image_size;
        uint32_t from, size;
    } cases[] = {
        {{}, kPart, 0, kPart},
        {{"-F1000"}, kPart, 0x1000, kPart - 0x1000},
        {{"-F1000", "-O1000"}, kPart, 0x1000, kPart - 0x1000},
        {{"-V3000"}, 0x1000, 0, 0x3000},
        {{"-F10000", "-V10"}, 0x3000, 0x10000, 0x10},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& s : c.switches) name += s + " ";
        SCOPED_TRACE(name);
        FlashBoard board("1C11", {}, kFlash);
        write_file(board.file("fw.bin"), pattern(c.image_size, 32));
        std::vector<std::string> flash{"/FLASH"}, verify{"/VERIFY"};
        for (auto* args : {&flash, &verify}) {
            args->insert(args->end(), c.switches.begin(), c.switches.end());
            args->push_back("fw.bin");
        }
        ASSERT_EQ(board.run(flash).result.status, 0);
        FlashRun r = board.run(verify);
        EXPECT_EQ(r.result.status, 0) << r.result.out;
        EXPECT_TRUE(contains(r.result.out, "\r\n" + matched(c.size, c.from))) << r.result.out;

        write_file(board.file("fw.bin"), pattern(c.image_size, 33));
        r = board.run(verify);
        EXPECT_EQ(r.result.status, 1) << r.result.out;
        EXPECT_TRUE(contains(r.result.out, "Verify Error: 0x")) << r.result.out;
    }
}

// Parts the tool can only read are compared as they are dumped.
TEST(Verify, PartsThatCanOnlyBeRead) {
    for (const char* chip : {"C24F", "BFD7"}) {
        SCOPED_TRACE(chip);
        const std::string flash = pattern(0x80000, 34);
        FlashBoard board(chip, {}, flash);
        write_file(board.file("fw.bin"), flash.substr(0, 0x2000));
        FlashRun r = board.run({"/VERIFY", "fw.bin"});
        EXPECT_EQ(r.result.status, 0) << r.result.out;
        EXPECT_TRUE(contains(r.result.out, "RR\r\n" + matched(0x2000, 0))) << r.result.out;
        EXPECT_TRUE(board.flash() == flash);
    }
}

// An EC an earlier run left held stays held, whether the flash matches or
// not: the run has rewritten nothing, and the closing says so.
TEST(Verify, HeldEcStaysHeld) {
    for (bool equal : {true, false}) {
        SCOPED_TRACE(equal ? "equal" : "different");
        FlashBoard board("1C11", {"--ec-reset"}, kFlash);
        write_file(board.file("fw.bin"), equal ? kFlash : changed({0x1234}));
        FlashRun r = board.run({"/VERIFY", "fw.bin"});
        EXPECT_EQ(r.result.status, equal ? 0 : 1) << r.result.out;
        const std::string result = equal ? matched(kPart, 0) : differ(1, kPart, 0);
        const size_t at = r.result.out.find(result);
        ASSERT_NE(at, std::string::npos) << r.result.out;
        EXPECT_TRUE(contains(r.result.out.substr(at), equal ? "Operation OK; the EC stays held in reset"
                                                            : "Verify failed; the EC stays held in reset"))
            << r.result.out.substr(at);
        EXPECT_EQ(board.show()["ec_reset"], "1");
        for (const Item& i : r.items())
            EXPECT_FALSE(i.kind == Item::Ec && i.write && i.address == 0xFF14) << "the reset register written";
        only_reads_reached_the_part(r);
        EXPECT_TRUE(board.flash() == kFlash);
    }
}

// An interrupt during the read stops the run as it stops a /DUMP: one line,
// the EC runs again, no result, nothing changed.
TEST(Verify, InterruptDuringTheReadStopsTheRun) {
    FlashBoard board("1C11", {}, kFlash);
    write_file(board.file("fw.bin"), kFlash);
    RunResult r = board.interrupted({"/VERIFY", "fw.bin"}, 0.5);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Start Verifying Flash....\r\nRRRR")) << r.out;
    EXPECT_TRUE(contains(r.out, "R\r\nInterrupted: stopped before the flash was changed !!!\r\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Verify ")) << r.out;
    EXPECT_FALSE(contains(r.out, "Operation OK")) << r.out;
    EXPECT_EQ(board.show()["ec_reset"], "0");
    EXPECT_TRUE(board.flash() == kFlash);
}
