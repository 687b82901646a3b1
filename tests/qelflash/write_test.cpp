// Erase and program (/ERASE, /FLASH) on every family, on virtual boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "fixture.h"

using namespace qeltest;

namespace {

std::string marks(size_t n, char c) { return std::string(n, c); }

// The trace as a list of strings, with every status poll loop written as
// "wait" (back to back) or "wait/N" (N ms pauses between busy reads).
std::vector<std::string> steps(const std::vector<Item>& items) {
    std::vector<std::string> out;
    auto is_status = [](const Item& i) {
        return i.kind == Item::Spi && i.sent() == std::vector<uint8_t>{0x05, 0x00};
    };
    for (size_t k = 0; k < items.size(); ++k) {
        if (!is_status(items[k])) {
            out.push_back(items[k].str());
            continue;
        }
        unsigned pause = 0;
        while (k + 1 < items.size()) {
            if (is_status(items[k + 1])) { ++k; continue; }
            if (k + 2 < items.size() && items[k + 1].kind == Item::Delay && is_status(items[k + 2])) {
                pause = items[k + 1].count;
                k += 2;
                continue;
            }
            break;
        }
        out.push_back(pause ? "wait/" + std::to_string(pause) : "wait");
    }
    return out;
}

bool starts(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The steps between the n-th and the next command starting with prefix.
std::vector<std::string> between(const std::vector<std::string>& s, const std::string& prefix, int n) {
    std::vector<size_t> at;
    for (size_t k = 0; k < s.size(); ++k)
        if (starts(s[k], prefix)) at.push_back(k);
    if (at.size() < static_cast<size_t>(n) + 2) return {"fewer than " + std::to_string(n + 2) + " of " + prefix};
    return {s.begin() + at[n] + 1, s.begin() + at[n + 1]};
}

std::vector<std::string> matching(const std::vector<std::string>& s, const std::string& prefix) {
    std::vector<std::string> out;
    std::copy_if(s.begin(), s.end(), std::back_inserter(out), [&](const std::string& x) { return starts(x, prefix); });
    return out;
}

const size_t ImageSize = 0x12345;  // not a multiple of a page, a sector or a chunk

}  // namespace

// One part of every family, programmed from the board's default state (all
// block-protect bits set) with an image that ends inside a page; once more
// on a --slow board, where every cycle takes the part's longest time, so
// that each bounded wait and each fixed pause meets the slowest part.
struct FamilyCase {
    const char* chip;
    uint32_t size, unit;
    const char* before_marks;  // printed between "Start Erasing..." and the E row
    size_t e_marks, w_marks;
    std::vector<std::string> per_unit;  // steps between two erase commands
    std::vector<std::string> per_page;  // steps between two page commands
    const char* page;                   // the second page command
    std::vector<std::string> end;       // steps after the last page, before the read-back
};
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << c.chip; }


class EveryFamily : public ::testing::TestWithParam<std::tuple<FamilyCase, bool>> {};

TEST_P(EveryFamily, FlashWritesTheImageAndNothingElse) {
    const auto& [c, slow] = GetParam();
    const std::string before = pattern(c.size, 11);
    FlashBoard board(c.chip, slow ? std::vector<std::string>{"--slow"} : std::vector<std::string>{}, before);
    const std::string image = pattern(ImageSize, 12);
    write_file(board.file("fw.bin"), image);

    FlashRun r = board.run({"/FLASH", "fw.bin"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;

    std::string flash = board.flash();
    EXPECT_TRUE(flash.substr(0, ImageSize) == image) << "image range";
    EXPECT_TRUE(flash.substr(ImageSize) == before.substr(ImageSize)) << "the rest of the last unit and beyond";

    EXPECT_NE(r.result.out.find("Start Erasing Flash Part !!\r\n" + std::string(c.before_marks) +
                                marks(c.e_marks, 'E') + "\r\nStart Updating Flash....\r\n" +
                                marks(c.w_marks, 'W') + "\r\n" + std::string(61, '=')),
              std::string::npos)
        << r.result.out;
    EXPECT_EQ(board.show()["ec_reset"], "0");
    if (slow) return;  // the same commands; only the polls are more

    auto s = steps(r.items());
    std::string erase_prefix = "spi " + std::string(c.unit == 0x1000 ? (std::string(c.chip).starts_with("9D") ? "D7" : "20") : "D8");
    EXPECT_EQ(between(s, erase_prefix, 0), c.per_unit);
    if (!c.per_page.empty()) {
        EXPECT_EQ(between(s, "spi 02", 1), c.per_page);
        EXPECT_EQ(matching(s, "spi 02")[1], c.page);
        auto last_page = std::find_if(s.rbegin(), s.rend(), [](const std::string& x) { return starts(x, "spi 02"); });
        std::vector<std::string> end(last_page.base(), std::find_if(last_page.base(), s.end(), [](const std::string& x) {
                                         return starts(x, "spi 0B");
                                     }));
        EXPECT_EQ(end, c.end);
    }
}

// E marks for 19 units of 4 KB (EON skips the one where 16 remain), 2 of
// 64 KB and 3 of 32 KB; W marks for the image and the rest of its last
// unit, written back after it: 19 chunks of 4 KB, 32 with 64 KB units, 24
// with 32 KB units.
const FamilyCase kFamilies[] = {
        FamilyCase{"1C11", 0x20000, 0x1000, "", 18, 19,
                   {"wait/3", "delay 1", "spi 06"}, {"wait/1", "spi 06"}, "spi 02 00 01 00 +256",
                   {"wait/1", "spi 04", "wait"}},
        FamilyCase{"C211", 0x20000, 0x1000, "", 19, 76,
                   {"wait/3", "delay 1", "spi 06"}, {"wait/1", "spi 06"}, "spi 02 00 01 00 +256",
                   {"wait/1"}},
        FamilyCase{"DA11", 0x20000, 0x1000, "", 19, 76,
                   {"wait/3", "delay 1", "spi 06"}, {"wait/1", "spi 06"}, "spi 02 00 01 00 +256",
                   {"wait/1", "spi 04", "wait"}},
        FamilyCase{"1F01", 0x20000, 0x1000, "", 19, 76,
                   {"wait", "spi 06", "wait"}, {"wait", "spi 06", "wait", "delay 2"},
                   "spi 02 00 01 00 delay 2 +256", {"wait"}},
        FamilyCase{"9D7D", 0x40000, 0x1000, "", 19, 76,
                   {"wait", "delay 40", "spi 06", "wait"}, {"wait", "spi 06", "wait", "delay 2"},
                   "spi 02 00 01 00 delay 2 +256", {"spi 04", "wait"}},
        FamilyCase{"3713", 0x80000, 0x10000, "", 0, 128,
                   {"delay 1200", "wait", "spi 06", "wait"}, {"delay 16", "spi 06", "wait", "delay 2"},
                   "spi 02 00 01 00 delay 2 +256", {"delay 16", "spi 04", "wait"}},
        FamilyCase{"EF10", 0x20000, 0x10000, "", 0, 128,
                   {"delay 2000", "wait", "spi 06", "wait"}, {"delay 20", "spi 06", "wait", "delay 2"},
                   "spi 02 00 01 00 delay 2 +256", {"delay 20", "spi 04", "wait"}},
        FamilyCase{"0112", 0x80000, 0x10000, "", 2, 128,
                   {"delay 1500", "wait", "spi 06", "wait"}, {"delay 4", "wait", "spi 06", "wait", "bus 2"},
                   "spi 02 00 01 00 bus 2 +256", {"delay 4", "spi 04", "wait"}},
        FamilyCase{"2011", 0x20000, 0x8000, "SectorSize is 3", 3, 96,
                   {"delay 1000", "wait", "delay 20", "spi 06", "wait"},
                   {"delay 10", "wait", "spi 06", "wait", "delay 2"}, "spi 02 00 01 00 +256",
                   {"delay 10", "wait"}},
        FamilyCase{"2014", 0x100000, 0x10000, "SectorSize is 2M25PE80\n", 2, 128,
                   {"delay 1000", "wait", "delay 20", "spi 06", "wait"},
                   {"delay 10", "wait", "spi 06", "wait", "delay 2"}, "spi 02 00 01 00 +256",
                   {"delay 10", "wait"}},
        FamilyCase{"BF43", 0x40000, 0x1000, "", 19, 57, {"wait", "delay 1", "spi 06"}, {}, "", {}},
        FamilyCase{"BF8D", 0x80000, 0x1000, "", 19, 76, {"wait", "delay 1", "spi 06"}, {}, "", {}},
};

std::string family_name(const ::testing::TestParamInfo<std::tuple<FamilyCase, bool>>& info) {
    return std::get<0>(info.param).chip;
}
INSTANTIATE_TEST_SUITE_P(Table, EveryFamily, ::testing::Combine(::testing::ValuesIn(kFamilies), ::testing::Values(false)),
                         family_name);
// The SST25 A parts take their auto-increment byte commands 34 bus cycles
// apart, with no status read between them: enough for the 14 us a byte
// program takes typically, not for three times that, so on a --slow board
// every other byte would be lost. Their row runs on a typical board only;
// the B parts (7 us per word typically) cope.
std::vector<FamilyCase> slow_families() {
    std::vector<FamilyCase> rows;
    std::copy_if(std::begin(kFamilies), std::end(kFamilies), std::back_inserter(rows),
                 [](const FamilyCase& c) { return std::string(c.chip) != "BF43"; });
    return rows;
}
INSTANTIATE_TEST_SUITE_P(Slow, EveryFamily, ::testing::Combine(::testing::ValuesIn(slow_families()), ::testing::Values(true)),
                         family_name);

// The value each family writes to the status register to clear protection.
TEST(Unprotect, StatusValueWrittenPerFamily) {
    struct Case {
        const char* chip;
        const char* status;
        const char* written;
        std::vector<std::string> sequence;  // from the first status read to the first erase
    } cases[] = {
        {"1C11", "9C", "spi 01 02", {"wait", "spi 06", "spi 01 02", "wait", "spi 06"}},
        {"DA13", "9C", "spi 01 02", {"wait", "spi 06", "spi 01 02", "wait", "spi 06"}},
        {"3713", "9C", "spi 01 00",
         {"wait", "spi 06", "wait", "spi 50", "spi 01 00", "wait", "spi 06", "wait", "spi 06", "wait"}},
        {"9D7E", "9C", "spi 01 00",
         {"wait", "spi 06", "wait", "spi 50", "spi 01 00", "wait", "spi 06", "wait", "spi 06", "wait"}},
        {"BF8D", "9C", "spi 01 00", {"wait", "spi 06", "wait", "spi 50", "spi 01 00", "wait", "spi 06"}},
    };
    for (const auto& c : cases) {
        FlashBoard board(c.chip, {"--status", c.status});
        FlashRun r = board.run({"/ERASE", "-V1000"});
        EXPECT_EQ(r.result.status, 0) << c.chip << r.result.out;
        auto s = steps(r.items());
        auto first = std::find(s.begin(), s.end(), "wait");
        auto erase = std::find_if(s.begin(), s.end(), [](const std::string& x) {
            return starts(x, "spi 20") || starts(x, "spi D7") || starts(x, "spi D8");
        });
        EXPECT_EQ(std::vector<std::string>(first, erase), c.sequence) << c.chip << " " << c.status;
        auto writes = matching(s, "spi 01");
        ASSERT_FALSE(writes.empty()) << c.chip;
        EXPECT_EQ(writes[0], c.written);
    }
}

// The status reads after the unprotecting status write see what the part
// answers while the write runs: busy with its write-enable latch still set,
// 03 (its protect bits already clear), until both clear at once. The
// Macronix part takes 500 ms over it, since its protect bits change.
TEST(Unprotect, StatusReadsSee03UntilTheStatusWriteEnds) {
    for (const char* chip : {"C215", "0112", "2011", "DA13", "BF8D"}) {
        FlashBoard board(chip);
        FlashRun r = board.run({"/ERASE", "-V1000"});
        ASSERT_EQ(r.result.status, 0) << chip << r.result.out;
        auto spi = r.spi();
        auto write = std::find_if(spi.begin(), spi.end(), [](const Item& i) { return i.sent()[0] == 0x01; });
        ASSERT_NE(write, spi.end()) << chip;
        std::vector<uint8_t> reads;
        for (auto i = write + 1; i != spi.end() && i->sent() == std::vector<uint8_t>{0x05, 0x00}; ++i)
            reads.push_back(i->received().at(0));
        ASSERT_GE(reads.size(), 2u) << chip << ": the part was busy at the first read";
        EXPECT_EQ(std::count(reads.begin(), reads.end() - 1, 0x03), static_cast<long>(reads.size() - 1)) << chip;
        EXPECT_EQ(reads.back(), 0x00) << chip;
    }
}

// Erase addresses: which units a range covers, as erase commands.
TEST(EraseRanges, UnitsAndAddresses) {
    struct Case {
        const char* chip;
        std::vector<std::string> args;
        std::vector<std::string> erases;
    } cases[] = {
        {"1C11", {"-F10000", "-V10000"}, {"spi 20 01 00 00", "spi 20 01 10 00", "spi 20 01 20 00",
                                           "spi 20 01 30 00", "spi 20 01 40 00", "spi 20 01 50 00",
                                           "spi 20 01 60 00", "spi 20 01 70 00", "spi 20 01 80 00",
                                           "spi 20 01 90 00", "spi 20 01 A0 00", "spi 20 01 B0 00",
                                           "spi 20 01 C0 00", "spi 20 01 D0 00", "spi 20 01 E0 00",
                                           "spi 20 01 F0 00"}},
        {"1C11", {"-V1001"}, {"spi 20 00 00 00", "spi 20 00 10 00"}},
        {"1C11", {"-F1E000"}, {"spi 20 01 E0 00", "spi 20 01 F0 00"}},
        {"3714", {"-F10000", "-V20000"}, {"spi D8 01 00 00", "spi D8 02 00 00"}},
        {"2011", {"-F8000", "-V10000"}, {"spi D8 00 80 00", "spi D8 01 00 00"}},
        {"2014", {"-F30000", "-V1"}, {"spi D8 03 00 00"}},
        {"9D7C", {"-F3000", "-V1000"}, {"spi D7 00 30 00"}},
    };
    for (const auto& c : cases) {
        const std::string before = pattern(0x20000, 4);
        FlashBoard board(c.chip, {}, before);
        std::vector<std::string> args{"/ERASE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, 0) << c.chip << r.result.out;
        auto s = steps(r.items());
        std::vector<std::string> erases;
        for (const auto& x : s)
            if (starts(x, "spi 20") || starts(x, "spi D8") || starts(x, "spi D7")) erases.push_back(x);
        EXPECT_EQ(erases, c.erases) << c.chip;
    }
}

TEST(EraseRanges, EraseClearsExactlyTheCoveredUnits) {
    const std::string before = pattern(0x20000, 5);
    FlashBoard board("1C11", {}, before);
    FlashRun r = board.run({"/ERASE", "-F10000", "-V10000"});
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    std::string flash = board.flash();
    EXPECT_TRUE(flash.substr(0, 0x10000) == before.substr(0, 0x10000));
    EXPECT_EQ(flash.substr(0x10000), std::string(0x10000, '\xFF'));
    EXPECT_NE(r.result.out.find("Start Erasing Flash Part !!\r\n" + marks(15, 'E') + "\r\n" + std::string(61, '=')),
              std::string::npos)
        << r.result.out;
}

// What the program phase writes where, for the ranges a user can ask for.
struct RangeCase {
    const char* name;
    std::vector<std::string> args;
    size_t image_size;
    int status;
    // the expected flash: image bytes [file_from, file_from + count) at
    // flash_from; 0xFF over [erased_from, erased_to) elsewhere; the rest as before
    size_t flash_from, file_from, count, erased_from, erased_to;
    const char* says;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }


class ProgramRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ProgramRanges, FlashHoldsWhatWasAsked) {
    const RangeCase& c = GetParam();
    const std::string before = pattern(0x20000, 21);
    FlashBoard board("1C11", {}, before);
    const std::string image = pattern(c.image_size, 22);
    write_file(board.file("fw.bin"), image);
    std::vector<std::string> args{"/FLASH"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("fw.bin");
    FlashRun r = board.run(args);
    EXPECT_EQ(r.result.status, c.status) << r.result.out;
    if (*c.says) {
        EXPECT_NE(r.result.out.find(c.says), std::string::npos) << r.result.out;
    }
    EXPECT_EQ(board.show()["ec_reset"], "0");
    std::string expected = before;
    for (size_t k = c.erased_from; k < c.erased_to; ++k) expected[k] = '\xFF';
    for (size_t k = 0; k < c.count; ++k)
        expected[c.flash_from + k] = c.file_from + k < image.size() ? image[c.file_from + k] : '\xFF';
    std::string flash = board.flash();
    auto diff = std::mismatch(flash.begin(), flash.end(), expected.begin());
    EXPECT_TRUE(diff.first == flash.end()) << "first difference at 0x" << std::hex << (diff.first - flash.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramRanges,
    ::testing::Values(
        // The second sector's rest keeps what it held.
        RangeCase{"TwoSectorsTwoChunks", {}, 0x1800, 0, 0, 0, 0x1800, 0, 0, ""},
        RangeCase{"StartMovesFileStaysAtZero", {"-F1000"}, 0x20000, 0, 0x1000, 0, 0x1F000, 0x1000, 0x20000, ""},
        RangeCase{"StartAndOffset", {"-F1000", "-O1000"}, 0x20000, 0, 0x1000, 0x1000, 0x1F000, 0x1000, 0x20000, ""},
        RangeCase{"EmptyImage", {}, 0, 1, 0, 0, 0, 0, 0, "file size <0x0 Bytes>\nOpen File : fw.bin => Failed !!!\r\n"},
        RangeCase{"EmptyImageWithVolume", {"-V1000"}, 0, 1, 0, 0, 0, 0, 0,
                  "file size <0x0 Bytes>\nOpen File : fw.bin => Failed !!!\r\n"},
        RangeCase{"VolumeCutsTheImage", {"-V1000"}, 0x3000, 0, 0, 0, 0x1000, 0, 0x1000, ""},
        RangeCase{"VolumeWithOffset", {"-V1000", "-O2000"}, 0x3000, 0, 0, 0x2000, 0x1000, 0, 0x1000, ""},
        RangeCase{"VolumeBeyondImageStaysErased", {"-V3000"}, 0x1000, 0, 0, 0, 0x3000, 0, 0x3000, ""},
        RangeCase{"VolumeToTheEnd", {"-F1F000", "-V1000"}, 0x1000, 0, 0x1F000, 0, 0x1000, 0x1F000, 0x20000, ""},
        RangeCase{"Misaligned", {"-F800"}, 0x1000, 1, 0, 0, 0, 0, 0,
                  "The Start Address 0x800 should be 0x1000 alignment!.....\r\n"},
        RangeCase{"VolumePastThePart", {"-F1F000", "-V1001"}, 0x1000, 1, 0, 0, 0, 0, 0,
                  " Volume size Error or Start Address Error!!!\r\n"},
        RangeCase{"VolumeSumWraps", {"-FFFFFF000", "-V2000"}, 0x1000, 1, 0, 0, 0, 0, 0,
                  " Volume size Error or Start Address Error!!!\r\n"},
        RangeCase{"StartBeyondImage", {"-F2000"}, 0x1000, 1, 0, 0, 0, 0, 0,
                  " Volume size Error or Start Address Error!!!\r\n"},
        RangeCase{"OffsetBeyondImage", {"-O2000"}, 0x1000, 1, 0, 0, 0, 0, 0,
                  " Volume size Error or Start Address Error!!!\r\n"},
        RangeCase{"ImagePastThePart", {"-F10000", "-O1000"}, 0x20000, 1, 0, 0, 0, 0, 0,
                  " Volume size Error or Start Address Error!!!\r\n"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

// Without -V, /ERASE erases from -F (default 0) to the end of the part and
// checks it; a start at or past the end is refused with nothing erased.
TEST(EraseRanges, WithoutVolumeToTheEndOfThePart) {
    struct Case {
        const char* chip;
        std::vector<std::string> args;
        int status;
        size_t erased_from;  // the part is erased from here to its end
        std::string marks;   // the row of progress marks
    } cases[] = {
        {"1C11", {}, 0, 0, marks(30, 'E')},
        {"1C11", {"-O1000"}, 0, 0, marks(30, 'E')},  // /ERASE has no image: -O plays no part
        {"1C11", {"-F1E000"}, 0, 0x1E000, "EE"},
        {"2011", {"-F18000"}, 0, 0x18000, "SectorSize is 1E"},
        {"1C11", {"-F20000"}, 1, 0x20000, ""},
        {"1C11", {"-F40000"}, 1, 0x20000, ""},
    };
    for (const auto& c : cases) {
        const std::string before = pattern(0x20000, 6);
        FlashBoard board(c.chip, {}, before);
        std::vector<std::string> args{"/ERASE"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, c.status) << c.chip << r.result.out;
        const std::string flash = board.flash();
        EXPECT_TRUE(flash.substr(0, c.erased_from) == before.substr(0, c.erased_from)) << c.chip;
        EXPECT_EQ(flash.substr(c.erased_from), std::string(0x20000 - c.erased_from, '\xFF')) << c.chip;
        EXPECT_EQ(board.show()["ec_reset"], "0");
        if (c.status == 0) {
            EXPECT_NE(r.result.out.find("Start Erasing Flash Part !!\r\n" + c.marks + "\r\n"), std::string::npos)
                << r.result.out;
            EXPECT_NE(r.result.out.find("Operation OK"), std::string::npos);
        } else {
            EXPECT_NE(r.result.out.find(" Volume size Error or Start Address Error!!!\r\n"), std::string::npos);
            EXPECT_TRUE(matching(steps(r.items()), "spi 20").empty()) << "no erase command";
        }
    }
}

// ------------------------------------------- a partly covered erase unit

namespace {

// The files that keep flash bytes in a folder: K, seven hex digits, .BIN.
std::vector<std::string> kept_files(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder)) {
        if (name.size() == 12 && name[0] == 'K' && name.ends_with(".BIN") &&
            name.find_first_not_of("0123456789ABCDEF", 1) == 8)
            found.push_back(name);
    }
    return found;
}

// Every page program starts on a page (a page program wraps within its
// page), and every SST word-mode run on an even address.
void expect_aligned_programs(const std::vector<Item>& spi, const std::string& name) {
    for (const Item& i : spi) {
        std::vector<uint8_t> b = i.sent();
        if (b.size() < 4) continue;
        if (b[0] == 0x02) {
            EXPECT_EQ(b[3], 0) << name << ": " << i.str();
        }
        if (b[0] == 0xAD && b.size() == 6) {
            EXPECT_EQ(b[3] % 2, 0) << name << ": " << i.str();
        }
    }
}

bool is_erase(const Item& i) {
    auto b = i.sent();
    return b.size() == 4 && (b[0] == 0x20 || b[0] == 0xD8 || b[0] == 0xD7);
}

}  // namespace

// A range that ends inside an erase unit: the rest of that unit is read
// into a file before the first erase, written back after it, read back and
// the file removed. Every byte outside the range is as it was. The
// MX25L1605 answers the same on both its dies, and the first one erases
// the whole 64 KB sector on 0x20: what each sector the range touches holds
// outside it is kept, before the range too, so either die ends right.
TEST(PartlyCoveredUnit, BytesOutsideTheRangeAreKept) {
    struct Case {
        const char* chip;  // W25X40 (4 KB units), NX25P40 (64 KB), MX25L1605 (2 MB), SST word mode
        std::vector<std::string> options, args;  // the board's, the run's
        size_t from, count, file_from;  // flash [from, from + count) takes the image from file_from, or 0xFF
        std::vector<const char*> kept;  // the addresses the run keeps
        const char* name;               // and the file's name
    } cases[] = {
        {"DA13", {}, {"/FLASH", "-F10000", "-V10", "fw.bin"}, 0x10000, 0x10, 0, {"0x10010-0x10FFF"}, "K0010010.BIN"},
        {"EF12", {}, {"/FLASH", "-F10000", "-V10", "fw.bin"}, 0x10000, 0x10, 0, {"0x10010-0x1FFFF"}, "K0010010.BIN"},
        {"BF8D", {}, {"/FLASH", "-F1000", "-V3", "fw.bin"}, 0x1000, 3, 0, {"0x1003-0x1FFF"}, "K0001003.BIN"},
        {"DA13", {}, {"/ERASE", "-F1000", "-V800"}, 0x1000, 0x800, 0, {"0x1800-0x1FFF"}, "K0001800.BIN"},
        {"EF12", {}, {"/ERASE", "-F10000", "-V1"}, 0x10000, 1, 0, {"0x10001-0x1FFFF"}, "K0010001.BIN"},
        {"BF8D", {}, {"/ERASE", "-F1000", "-V3"}, 0x1000, 3, 0, {"0x1003-0x1FFF"}, "K0001003.BIN"},
        // The maker's example: 61,199 bytes outside the range in its two sectors.
        {"C215", {}, {"/FLASH", "-F2000", "-V10010", "fw.bin"}, 0x2000, 0x10010, 0, {"0x0-0x1FFF", "0x12010-0x1FFFF"},
         "K0000000.BIN"},
        {"C215", {"--first-die"}, {"/FLASH", "-F2000", "-V10010", "fw.bin"}, 0x2000, 0x10010, 0,
         {"0x0-0x1FFF", "0x12010-0x1FFFF"}, "K0000000.BIN"},
        {"C215", {}, {"/FLASH", "-F1F0000", "-V1234", "-O100", "fw.bin"}, 0x1F0000, 0x1234, 0x100,
         {"0x1F1234-0x1FFFFF"}, "K01F1234.BIN"},
        {"C215", {"--first-die"}, {"/FLASH", "-F1F0000", "-V1234", "-O100", "fw.bin"}, 0x1F0000, 0x1234, 0x100,
         {"0x1F1234-0x1FFFFF"}, "K01F1234.BIN"},
        {"C215", {}, {"/ERASE", "-F101000", "-V10001"}, 0x101000, 0x10001, 0, {"0x100000-0x100FFF", "0x111001-0x11FFFF"},
         "K0100000.BIN"},
        {"C215", {"--first-die"}, {"/ERASE", "-F101000", "-V10001"}, 0x101000, 0x10001, 0,
         {"0x100000-0x100FFF", "0x111001-0x11FFFF"}, "K0100000.BIN"},
    };
    for (const auto& c : cases) {
        std::string name = c.chip;
        for (const auto& arg : c.options) name += " " + arg;
        for (const auto& arg : c.args) name += " " + arg;
        const std::string before = pattern(std::string(c.chip) == "C215" ? 0x200000 : 0x80000, 41);
        FlashBoard patterned(c.chip, c.options, before);
        const std::string image = pattern(0x20000, 42);
        write_file(patterned.file("fw.bin"), image);
        FlashRun r = patterned.run(c.args);
        EXPECT_EQ(r.result.status, 0) << name << "\n" << r.result.out;
        const bool erase = c.args[0] == "/ERASE";
        std::string expected = before;
        for (size_t k = 0; k < c.count; ++k) expected[c.from + k] = erase ? '\xFF' : image[c.file_from + k];
        const std::string flash = patterned.flash();
        auto diff = std::mismatch(flash.begin(), flash.end(), expected.begin());
        EXPECT_TRUE(diff.first == flash.end()) << name << ": first difference at 0x" << std::hex
                                              << (diff.first - flash.begin());
        std::string lines;
        for (const char* kept : c.kept)
            lines += std::string("Flash ") + kept + " shares an erase unit with the range:\r\nkept in " + c.name +
                     " until it is written back\r\n";
        EXPECT_TRUE(contains(r.result.out, lines + "Start Erasing Flash Part !!\r\n")) << name << "\n" << r.result.out;
        for (const char* kept : c.kept) {
            if (!erase) break;
            EXPECT_TRUE(contains(r.result.out, std::string("\r\nStart Restoring Flash ") + kept + "....\r\n"))
                << name << "\n" << r.result.out;
        }
        EXPECT_TRUE(contains(r.result.out, "Operation OK, system Halt...\r\n")) << name;
        EXPECT_TRUE(kept_files(patterned.file("")).empty()) << name << ": the file goes once the bytes are back";
        const auto spi = r.spi();
        expect_aligned_programs(spi, name);
        auto first_erase = std::find_if(spi.begin(), spi.end(), is_erase);
        EXPECT_TRUE(std::any_of(spi.begin(), first_erase, [](const Item& i) { return i.sent()[0] == 0x0B; }))
            << name << ": read before the first erase";
        EXPECT_EQ(patterned.show()["ec_reset"], "0") << name;
    }
}

// On the MX25L1605, a range on 64 KB sectors keeps nothing and reads
// nothing before the first erase, on either die, which take the same
// commands.
TEST(PartlyCoveredUnit, SectorAlignedRangesOfTheMx25l1605KeepNothing) {
    const std::vector<std::vector<std::string>> runs = {{"/FLASH", "-F10000", "-V20000", "fw.bin"},
                                                        {"/ERASE", "-F1F0000"}};
    for (const auto& args : runs) {
        std::vector<std::vector<std::string>> spi_of_each_die;
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--first-die"}}) {
            const std::string before = pattern(0x200000, 48);
            FlashBoard board("C215", options, before);
            write_file(board.file("fw.bin"), pattern(0x20000, 49));
            FlashRun r = board.run(args);
            EXPECT_EQ(r.result.status, 0) << args[0] << r.result.out;
            EXPECT_FALSE(contains(r.result.out, "shares an erase unit")) << args[0];
            const auto spi = r.spi();
            auto first_erase = std::find_if(spi.begin(), spi.end(), is_erase);
            EXPECT_TRUE(std::none_of(spi.begin(), first_erase, [](const Item& i) { return i.sent()[0] == 0x0B; }))
                << args[0] << ": nothing read before the first erase";
            std::vector<std::string> commands;  // the status polls differ: the first die erases for longer
            for (const Item& i : spi)
                if (i.sent()[0] != 0x05) commands.push_back(i.str());
            spi_of_each_die.push_back(commands);
        }
        EXPECT_TRUE(spi_of_each_die[0] == spi_of_each_die[1]) << args[0] << ": the same commands on both dies";
    }
}

// Bytes that are all 0xFF come back from the erase as they were: no file,
// nothing written back, only the read-back covers them (and an image that
// bears the name a file would take stays as it is). A range that ends on a
// unit reads nothing before its first erase.
TEST(PartlyCoveredUnit, NothingToKeepWhenErasedOrWhole) {
    struct Case {
        std::vector<std::string> options, args;
        size_t pages;  // page programs sent
    } cases[] = {
        {{}, {"/FLASH", "-F10000", "-V10", "fw.bin"}, 1},
        {{}, {"/FLASH", "-F10000", "-V10", "K0010010.BIN"}, 1},
        {{}, {"/ERASE", "-F1000", "-V800"}, 0},
        {{"--fill", "5A"}, {"/FLASH", "-F10000", "-V1000", "fw.bin"}, 16},
        {{"--fill", "5A"}, {"/ERASE", "-F10000", "-V1000"}, 0},
    };
    const std::string image = pattern(0xFF0, 43);
    for (const auto& c : cases) {
        std::string name;
        for (const auto& arg : c.args) name += arg + " ";
        if (!c.options.empty()) name += "on 5A";
        FlashBoard board("DA13", c.options);
        const std::string before = board.flash();
        const bool flashing = c.args[0] == "/FLASH";
        if (flashing) write_file(board.file(c.args.back()), image);
        FlashRun r = board.run(c.args);
        EXPECT_EQ(r.result.status, 0) << name << "\n" << r.result.out;
        EXPECT_FALSE(contains(r.result.out, "shares an erase unit")) << name;
        auto spi = r.spi();
        EXPECT_EQ(std::count_if(spi.begin(), spi.end(), [](const Item& i) { return i.sent()[0] == 0x02; }),
                  static_cast<long>(c.pages))
            << name;
        if (!c.options.empty()) {
            auto first_erase = std::find_if(spi.begin(), spi.end(), is_erase);
            EXPECT_TRUE(std::none_of(spi.begin(), first_erase, [](const Item& i) { return i.sent()[0] == 0x0B; }))
                << name << ": nothing read before the first erase";
        }
        const std::string flash = board.flash();
        EXPECT_TRUE(flash.substr(0x11000) == before.substr(0x11000)) << name;
        EXPECT_TRUE(flash.substr(0, 0x1000) == before.substr(0, 0x1000)) << name;
        if (flashing) {
            EXPECT_TRUE(read_file(board.file(c.args.back())) == image) << name;
        }
    }
}

// When the bytes cannot be kept (the name is taken by a folder, or it is
// the image's own, under any name that leads to it), the run is refused
// before the first erase: the flash as it was, the EC running, the image as
// it was.
TEST(PartlyCoveredUnit, BytesThatCannotBeKeptRefuseBeforeTheErase) {
    namespace fs = std::filesystem;
    using B = ToolBuild;
    const std::string image = pattern(0xFF0, 45);
    const std::string cannot = " cannot be taken as kept bytes:\r\nmove it away; nothing was erased !!!\r\n";
    const std::string create = " until it is written back\r\nCreate File : K0010010.BIN => Failed !!!\r\n";
    const std::vector<B> every{B::linux_build, B::dos_build, B::efi_build};
    struct Case {
        const char* what;
        std::vector<B> builds;
        std::vector<std::string> args;
        std::function<void(const FlashBoard&)> prepare;
        std::string says;
        const char* image_at;  // the file that holds the image; nullptr for /ERASE
    } cases[] = {
        {"a folder beside the image", every, {"/FLASH", "-F10000", "-V10", "SUB/FW.BIN"},
         [](const FlashBoard& b) { fs::create_directories(b.file("SUB/K0010010.BIN")); },
         "SUB/K0010010.BIN" + cannot, "SUB/FW.BIN"},
        {"a folder in the current one", every, {"/ERASE", "-F1000", "-V800"},
         [](const FlashBoard& b) { fs::create_directories(b.file("K0001800.BIN")); }, "K0001800.BIN" + cannot,
         nullptr},
        {"the image's own name", every, {"/FLASH", "-F10000", "-V10", "K0010010.BIN"}, [](const FlashBoard&) {},
         create, "K0010010.BIN"},
        {"the image with a dot after its name", {B::dos_build, B::efi_build},
         {"/FLASH", "-F10000", "-V10", "K0010010.BIN."}, [](const FlashBoard&) {}, create, "K0010010.BIN"},
        {"the image with two dots after its name", {B::efi_build}, {"/FLASH", "-F10000", "-V10", "K0010010.BIN.."},
         [](const FlashBoard&) {}, create, "K0010010.BIN"},
        {"the image with a blank after its name", {B::efi_build}, {"/FLASH", "-F10000", "-V10", "K0010010.BIN "},
         [](const FlashBoard&) {}, create, "K0010010.BIN"},
        {"a hard link to the image", {B::linux_build}, {"/FLASH", "-F10000", "-V10", "fw.bin"},
         [](const FlashBoard& b) { fs::create_hard_link(b.file("fw.bin"), b.file("K0010010.BIN")); }, create,
         "fw.bin"},
        {"a symbolic link to the image", {B::linux_build}, {"/FLASH", "-F10000", "-V10", "fw.bin"},
         [](const FlashBoard& b) { fs::create_symlink("fw.bin", b.file("K0010010.BIN")); }, create, "fw.bin"},
        {"the image through a symbolic link", {B::linux_build}, {"/FLASH", "-F10000", "-V10", "link.bin"},
         [](const FlashBoard& b) { fs::create_symlink("K0010010.BIN", b.file("link.bin")); }, create,
         "K0010010.BIN"},
    };
    for (const auto& c : cases) {
        if (std::find(c.builds.begin(), c.builds.end(), tool_build()) == c.builds.end()) continue;
        const std::string before = pattern(0x80000, 44);
        FlashBoard board("DA13", {}, before);
        if (c.image_at) {
            fs::create_directories(fs::path(board.file(c.image_at)).parent_path());
            write_file(board.file(c.image_at), image);
        }
        c.prepare(board);
        const std::vector<std::string> names = names_in(board.file(""));
        FlashRun r = board.run(c.args);
        EXPECT_EQ(r.result.status, 1) << c.what;
        EXPECT_TRUE(contains(r.result.out, c.says)) << c.what << "\n" << r.result.out;
        EXPECT_FALSE(contains(r.result.out, "Start Erasing")) << c.what;
        EXPECT_TRUE(board.flash() == before) << c.what;
        auto spi = r.spi();
        EXPECT_TRUE(std::none_of(spi.begin(), spi.end(), is_erase)) << c.what;
        EXPECT_EQ(board.show()["ec_reset"], "0") << c.what;
        if (c.image_at) {
            EXPECT_TRUE(read_file(board.file(c.image_at)) == image) << c.what;
        }
        std::vector<std::string> after = names_in(board.file(""));
        std::erase_if(after, [](const std::string& n) { return n.rfind("trace", 0) == 0; });
        std::vector<std::string> expected = names;
        std::erase_if(expected, [](const std::string& n) { return n.rfind("trace", 0) == 0; });
        EXPECT_EQ(after, expected) << c.what << ": nothing made, nothing removed";
    }
}

// A run that stops after its erase (here a part that ignores the erase it
// is sent, so the read-back differs) names the file and what it holds, and
// leaves it: the same file on every build, which says whose bytes it holds.
// The same command on the same part takes the bytes from it when the flash
// is as such a run leaves it: as the file holds it (stopped before the
// erase), or the unit erased and on its way to the image and the kept bytes.
// A file that is another run's, is not whole, or does not fit this flash
// (one a stick brought from another board) is refused and left as it is,
// with nothing erased.
TEST(PartlyCoveredUnit, AStoppedRunLeavesTheFileAndTheNextOneTakesIt) {
    const std::string before = pattern(0x20000, 46);
    const std::string image = pattern(0x10, 47);
    const std::string kept = before.substr(0x1010, 0xFF0);
    const std::string left = kept_file(0x1C11, 'F', 0x1000, 0x1010, 0x1000, {{0x1010, kept}});
    {
        FlashBoard board("2011", {"--jedec", "1C3111", "--status", "00"}, before);
        write_file(board.file("fw.bin"), image);
        FlashRun r = board.run({"/FLASH", "-F1000", "-V10", "fw.bin"});
        EXPECT_EQ(r.result.status, 1);
        EXPECT_TRUE(contains(r.result.out, "Verify Error at 0x")) << r.result.out;
        EXPECT_TRUE(contains(r.result.out, " !!!\r\nFlash 0x1010-0x1FFF is kept in K0001010.BIN:\r\nrun the same "
                                           "command again to write it back !!!\r\nThe EC is still held in reset: "))
            << r.result.out;
        EXPECT_TRUE(read_file(board.file("K0001010.BIN")) == left);
        EXPECT_EQ(board.show()["ec_reset"], "1");
    }

    // What a run stopped after the erase leaves, or after programming the
    // range and part of the bytes, or before its erase; what another board
    // holds; and files that are not this run's.
    std::string erased = before, half = before, imaged = before;
    std::fill(erased.begin() + 0x1000, erased.begin() + 0x2000, '\xFF');
    std::fill(half.begin() + 0x1000, half.begin() + 0x1010, '\xFF');
    std::fill(half.begin() + 0x1800, half.begin() + 0x2000, '\xFF');
    std::copy(image.begin(), image.end(), imaged.begin() + 0x1000);
    std::fill(imaged.begin() + 0x1010, imaged.begin() + 0x2000, '\xFF');
    std::string blank_tail = pattern(0x20000, 51), other_flash = pattern(0x20000, 52);
    std::fill(blank_tail.begin() + 0x1010, blank_tail.begin() + 0x2000, '\xFF');
    std::string damaged = left;
    damaged[0x7FF] = static_cast<char>(~damaged[0x7FF]);
    const std::string not_whole = "K0001010.BIN is not a whole file of kept bytes:\r\nmove it away; nothing was "
                                  "erased !!!\r\n";
    const std::string not_fit = "K0001010.BIN does not fit flash 0x1010-0x1FFF:\r\nit may hold bytes another run "
                                "kept, move it away; nothing was erased !!!\r\n";
    const std::string another = "K0001010.BIN was kept by another run\r\n(part 0x1C11, /FLASH of 0x1000-0x100F):\r\n"
                                "move it away; nothing was erased !!!\r\n";
    const std::vector<std::string> flash_it{"/FLASH", "-F1000", "-V10", "fw.bin"};
    struct Case {
        const char* name;
        const char* chip;
        const std::string& flash;
        std::string file;
        std::vector<std::string> args;
        std::string refusal;  // empty: the bytes are taken
    } cases[] = {
        {"Erased", "1C11", erased, left, flash_it, ""},
        {"HalfWrittenBack", "1C11", half, left, flash_it, ""},
        {"RangeProgrammed", "1C11", imaged, left, flash_it, ""},
        {"BeforeTheErase", "1C11", before, left, flash_it, ""},
        {"AnotherBoardsBlankTail", "1C11", blank_tail, left, flash_it, not_fit},
        {"AnotherBoard", "1C11", other_flash, left, flash_it, not_fit},
        {"Damaged", "1C11", before, damaged, flash_it, not_whole},
        {"Shorter", "1C11", erased, left.substr(0, left.size() - 1), flash_it, not_whole},
        {"NoHead", "1C11", erased, kept, flash_it, not_whole},
        {"AnotherPart", "DA11", erased, left, flash_it, another},
        {"AnotherCommand", "1C11", erased, left, {"/ERASE", "-F1000", "-V10"}, another},
    };
    std::string expected = before;
    std::copy(image.begin(), image.end(), expected.begin() + 0x1000);
    for (const auto& c : cases) {
        FlashBoard board(c.chip, {}, c.flash);
        write_file(board.file("fw.bin"), image);
        write_file(board.file("K0001010.BIN"), c.file);
        FlashRun r = board.run(c.args);
        EXPECT_EQ(r.result.status, c.refusal.empty() ? 0 : 1) << c.name << "\n" << r.result.out;
        if (c.refusal.empty()) {
            EXPECT_TRUE(board.flash() == expected) << c.name;
            EXPECT_TRUE(contains(r.result.out, "Flash 0x1010-0x1FFF shares an erase unit with the range:\r\nwritten "
                                               "back from K0001010.BIN, which a stopped run kept\r\n"))
                << r.result.out;
            EXPECT_TRUE(kept_files(board.file("")).empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(contains(r.result.out, c.refusal)) << c.name << "\n" << r.result.out;
        EXPECT_FALSE(contains(r.result.out, "Start Erasing")) << c.name;
        EXPECT_TRUE(board.flash() == c.flash) << c.name;
        EXPECT_TRUE(read_file(board.file("K0001010.BIN")) == c.file) << c.name;
        EXPECT_EQ(board.show()["ec_reset"], "0") << c.name;
    }
}

// The first MX25L1605 die, stopped after its erase, has lost both sectors
// the range touched; the file holds what they held outside the range, and
// the same command writes it back, before the range and after it.
TEST(PartlyCoveredUnit, TheFirstMx25l1605DieTakesBothRegionsBack) {
    const std::string before = pattern(0x200000, 53);
    const std::string image = pattern(0x10010, 54);
    std::string erased = before;
    std::fill(erased.begin(), erased.begin() + 0x20000, '\xFF');
    FlashBoard board("C215", {"--first-die"}, erased);
    write_file(board.file("fw.bin"), image);
    write_file(board.file("K0000000.BIN"), kept_file(0xC215, 'F', 0x2000, 0x12010, 0x10000,
                                                     {{0, before.substr(0, 0x2000)},
                                                      {0x12010, before.substr(0x12010, 0xDFF0)}}));
    FlashRun r = board.run({"/FLASH", "-F2000", "-V10010", "fw.bin"});
    EXPECT_EQ(r.result.status, 0) << r.result.out;
    EXPECT_TRUE(contains(r.result.out, "Flash 0x0-0x1FFF shares an erase unit with the range:\r\nwritten back from "
                                       "K0000000.BIN, which a stopped run kept\r\nFlash 0x12010-0x1FFFF shares "
                                       "an erase unit with the range:\r\nwritten back from K0000000.BIN, which a "
                                       "stopped run kept\r\n"))
        << r.result.out;
    std::string expected = before;
    std::copy(image.begin(), image.end(), expected.begin() + 0x2000);
    EXPECT_TRUE(board.flash() == expected);
    EXPECT_TRUE(kept_files(board.file("")).empty());
}

TEST(Refusals, PartsThatCanOnlyBeRead) {
    for (const char* chip : {"C24F", "BFD4", "9D1C", "DAB6"}) {
        for (const char* command : {"/ERASE", "/FLASH"}) {
            const std::string before = pattern(0x10000, 3);
            FlashBoard board(chip, {}, before);
            write_file(board.file("KBC.BIN"), pattern(0x1000));
            FlashRun r = board.run({command});
            EXPECT_EQ(r.result.status, 1) << chip << command;
            if (std::string(chip) == "C24F") {
                EXPECT_NE(r.result.out.find("Start Erasing Flash Part !!\r\n"
                                            "MX flash part erase function under constructing....\r\n"),
                          std::string::npos)
                    << r.result.out;
            } else {
                EXPECT_NE(r.result.out.find("cannot erase or program it"), std::string::npos) << r.result.out;
            }
            EXPECT_EQ(r.result.out.find("Operation OK"), std::string::npos);
            EXPECT_TRUE(board.flash().substr(0, 0x10000) == before);
            EXPECT_EQ(board.show()["ec_reset"], "0") << chip;
        }
    }
}

// A part whose status write is refused (write-protect pin active with the
// top status bit set) keeps its blocks protected. The tool sees it in the
// status its unprotect step reads back and refuses before the first erase
// command: nothing has changed, so the EC runs again, and the file that
// kept the rest of the M25PE80's 64 KB unit goes. Without the top bit, or
// without a block-protect bit, the run goes on as usual.
TEST(WriteProtection, RefusedBeforeTheFirstErase) {
    struct Case {
        const char* chip;
        std::vector<std::string> options;
        const char* status;  // as the refusal names it; nullptr: the run succeeds
    } cases[] = {
        {"DA13", {"--wp", "--status", "9C"}, "0x9C"},
        {"BF44", {"--wp", "--status", "8C"}, "0x8C"},
        {"1F01", {"--wp", "--status", "EC"}, "0xEE"},  // read after the second write enable
        {"9D7E", {"--wp", "--status", "9C"}, "0x9E"},
        {"C215", {"--wp", "--status", "A0"}, "0xA0"},  // BP3 alone
        {"BF8D", {"--wp", "--status", "A0"}, "0xA0"},
        {"2014", {"--wp", "--status", "84"}, "0x86"},
        {"DA13", {"--wp", "--status", "80"}, nullptr},  // nothing protected
        {"DA13", {"--wp", "--status", "1C"}, nullptr},  // the write is taken
        {"DA13", {"--status", "9C"}, nullptr},          // pin inactive
    };
    for (const auto& c : cases) {
        for (const char* command : {"/FLASH", "/ERASE"}) {
            const std::string name = std::string(c.chip) + " " + c.options.back() + " " + command;
            const std::string before = pattern(0x10000, 8);
            FlashBoard board(c.chip, c.options, before);
            const std::string image = pattern(0x2000, 9);
            write_file(board.file("KBC.BIN"), image);
            std::vector<std::string> args{command};
            if (std::string(command) == "/ERASE") args.push_back("-V2000");
            FlashRun r = board.run(args);
            const std::string flash = board.flash().substr(0, 0x10000);
            EXPECT_EQ(board.show()["ec_reset"], "0") << name;
            if (!c.status) {
                EXPECT_EQ(r.result.status, 0) << name << r.result.out;
                const std::string expected = std::string(command) == "/FLASH" ? image : std::string(0x2000, '\xFF');
                EXPECT_TRUE(flash.substr(0, 0x2000) == expected) << name;
                continue;
            }
            EXPECT_EQ(r.result.status, 1) << name;
            EXPECT_NE(r.result.out.find("Start Erasing Flash Part !!\r\nFlash part is write-protected (status " +
                                        std::string(c.status) +
                                        " after clearing):\r\nits WP# pin or SRWD bit refuses the status write, "
                                        "nothing was erased !!!\r\n"),
                      std::string::npos)
                << name << r.result.out;
            EXPECT_EQ(r.result.out.find("Operation OK"), std::string::npos) << name;
            EXPECT_TRUE(flash == before) << name;
            EXPECT_TRUE(kept_files(board.file("")).empty()) << name << ": nothing was erased, nothing stays kept";
            auto s = steps(r.items());
            for (const char* erase : {"spi 20", "spi D7", "spi D8", "spi 02", "spi AD", "spi AF"})
                EXPECT_TRUE(matching(s, erase).empty()) << name << ": " << erase << " sent";
        }
    }
}

// A part that takes the commands but not their effect (here an M25P10A
// answering as an EN25F10, so it ignores the 4 KB erase it is sent): the
// read-back finds it, the tool never says OK and keeps the EC held.
TEST(Verification, PartThatIgnoresTheEraseFailsAndKeepsTheEcHeld) {
    for (const char* command : {"/FLASH", "/ERASE"}) {
        const std::string before = pattern(0x20000, 8);
        FlashBoard board("2011", {"--jedec", "1C3111", "--status", "00"}, before);
        write_file(board.file("KBC.BIN"), pattern(0x2000, 9));
        std::vector<std::string> args{command};
        if (std::string(command) == "/ERASE") args.push_back("-V2000");
        FlashRun r = board.run(args);
        EXPECT_EQ(r.result.status, 1) << command;
        EXPECT_NE(r.result.out.find("EN25F10 (MID = 0x1C, DID = 0x11) \n"), std::string::npos) << r.result.out;
        EXPECT_NE(r.result.out.find("Verify Error at 0x0 : read 0x"), std::string::npos) << r.result.out;
        EXPECT_NE(r.result.out.find("do not remove power, run the command again !!!\r\n"), std::string::npos);
        EXPECT_EQ(r.result.out.find("Operation OK"), std::string::npos);
        EXPECT_EQ(board.show()["ec_reset"], "1") << command;
    }
}

TEST(Timeouts, FlashThatStaysBusyEndsTheRun) {
    FlashBoard board("DA13", {"--stuck-busy"});
    FlashRun r = board.run({"/ERASE", "-V1000"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.out.find("Flash part still busy after"), std::string::npos) << r.result.out;
    EXPECT_NE(r.result.out.find(" ms (status 0x03) !!!\r\n"), std::string::npos) << "busy, write enable still set";
    EXPECT_NE(r.result.out.find("do not remove power, run the command again !!!\r\n"), std::string::npos);
    EXPECT_EQ(board.show()["ec_reset"], "1");
}

// SST auto-increment: the address goes only in the first command, every
// later one carries data; write disable ends it.
TEST(AutoIncrement, CommandLayouts) {
    struct Case {
        const char* chip;
        size_t size;
        std::vector<std::string> head;  // first commands of the program phase
        size_t data_commands;
        const char* last;  // the last data command
    } cases[] = {
        {"BF48", 1, {"spi 06", "spi AF 00 00 00 11"}, 1, "spi AF 00 00 00 11"},
        {"BF48", 3, {"spi 06", "spi AF 00 00 00 11", "spi AF 22", "spi AF 33"}, 3, "spi AF 33"},
        {"BF8D", 5, {"spi 06", "spi AD 00 00 00 11 22", "spi AD 33 44", "spi AD 55 FF"}, 3, "spi AD 55 FF"},
        {"BF8D", 1, {"spi 06", "spi AD 00 00 00 11 FF"}, 1, "spi AD 00 00 00 11 FF"},
        {"BF8D", 0x1001, {"spi 06", "spi AD 00 00 00 11 22"}, 2048 + 1, "spi AD 00 10 00 22 FF"},
    };
    for (const auto& c : cases) {
        FlashBoard board(c.chip);
        std::string image;
        for (size_t k = 0; k < c.size; ++k) image += static_cast<char>(0x11 * (k % 15 + 1));
        write_file(board.file("fw.bin"), image);
        FlashRun r = board.run({"/FLASH", "fw.bin"});
        ASSERT_EQ(r.result.status, 0) << c.chip << r.result.out;
        EXPECT_TRUE(board.flash().substr(0, c.size) == image) << c.chip << " " << c.size;
        auto s = steps(r.items());
        auto first = std::find_if(s.begin(), s.end(), [](const std::string& x) {
            return starts(x, "spi AF") || starts(x, "spi AD");
        });
        ASSERT_NE(first, s.end());
        std::vector<std::string> head(first - 1, first - 1 + static_cast<long>(c.head.size()));
        EXPECT_EQ(head, c.head) << c.chip << " " << c.size;
        auto data = matching(s, std::string("spi ") + (std::string(c.chip) == "BF48" ? "AF" : "AD"));
        EXPECT_EQ(data.size(), c.data_commands);
        EXPECT_EQ(data.back(), c.last);
        auto after = std::find(s.begin(), s.end(), c.last);
        ASSERT_NE(after, s.end());
        EXPECT_EQ(*(after + 1), "spi 04") << "write disable ends the auto-increment mode";
    }
}

// A run killed midway leaves the flash as the chip received it, and the
// board opens again for the next run.
TEST(Robustness, KilledRunLeavesWhatWasProgrammed) {
    QEL_LINUX_ONLY("kills a Linux process; the board's write-through is the same for both builds");
    FlashBoard board("C215");
    const std::string image = pattern(0x200000, 31);
    write_file(board.file("fw.bin"), image);
    {
        // Let the program phase put something in, then kill it.
        HeldRun run(board, {"/FLASH", "fw.bin"});
        ASSERT_TRUE(run.until([&] {
            std::string flash = board.flash();
            return flash.size() == image.size() && flash[0] == image[0] && flash[1] == image[1];
        })) << "finished before it could be killed";
        EXPECT_EQ(run.send(SIGKILL).status, 128 + SIGKILL);
    }

    std::string flash = board.flash();
    const size_t done = programmed(flash, image);
    EXPECT_GT(done, 0u);
    for (size_t k = done; k < flash.size(); ++k) {
        if (flash[k] != '\xFF' && flash[k] != image[k]) {
            ADD_FAILURE() << "byte 0x" << std::hex << k << " is neither erased nor the image's";
            break;
        }
    }
    EXPECT_EQ(board.show()["ec_reset"], "1") << "the killed run held the EC";
    FlashRun again = board.run({"/FLASH", "fw.bin"});
    EXPECT_EQ(again.result.status, 0) << again.result.out;
    EXPECT_TRUE(board.flash() == image);
}
