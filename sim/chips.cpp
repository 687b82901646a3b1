// The 48 flash models. Times are typical and, where known, maximum (a part
// takes up to three times typical where no maximum is known); a row marked
// "family" takes the family's or a sister part's figure where the part's own
// datasheet gave none. The 0x90 answers marked "model" are the ones that lead
// the tool's identification to the row's identifier.
#include "chips.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

namespace qel::sim {
namespace {

// Sizes in the table are in bytes: 512 * K is 524288. A row's size is also the exact length
// MappedBoard requires of flash.bin, so changing it makes existing boards of that chip fail to
// open as damaged. In the erase lists K gives the length an opcode erases, and that length belongs
// to the row, not to the opcode: 0x52 covers 32 KB on the W25X16 but 64 KB on the MX25L8005, and
// 0xD8 covers 32 KB on the M25P10A but 64 KB on the W25X40.
constexpr uint32_t K = 1024;
// 1 * M is 1048576 bytes. The parts run from 64 KB to 2 MB, and 2 * M is 0x200000, so an address
// within any of them fits in 24 bits.
constexpr uint32_t M = 1024 * 1024;
// Rows with this method have a program_us between 1200 and 3000, against 14 or 7 in the
// auto-increment rows, so a change of method needs a matching change of time. No SST row uses it.
constexpr auto PP = ProgramMethod::PageProgram;
// The four SST rows with this method have jedec_length 0; what tells them apart is the second byte
// of their 0x90 answer: 0x43, 0x44, 0x48 or 0x80.
constexpr auto AAI_B = ProgramMethod::AutoIncrementByte;
// The two rows with this method have a 0x9F answer and four protect bits (0x3C), where the
// bytewise rows have two or three.
constexpr auto AAI_W = ProgramMethod::AutoIncrementWord;
// Marks twelve rows, each with jedec_length 0 and no masks, erase list or times, which therefore
// take the defaults of ChipModel. They still carry a 0x90 answer, such as 0xBF 0xD4 for the
// SST39LF/VF512.
constexpr auto PAR = ProgramMethod::Parallel;
// Used by every row except the six serial SST ones. The parallel rows name it too, although they
// list no writable status bits.
constexpr auto WREN = StatusWriteRule::WriteEnable;
// Used by the six serial SST rows, A and B parts alike, while the parallel SST rows use WREN; the
// rule is thus chosen by row, not by family.
constexpr auto EWSR = StatusWriteRule::WriteEnableOrEnableWrite;
// The time fields hold microseconds, so this constant and the next are multipliers: 150 * ms is
// 150000, and 1700 * ms is 1.7 seconds. Numbers without a multiplier, such as program_us = 1500,
// are already microseconds. sector_erase_us is 0 in the serial rows whose erase list has no 4 KB
// entry, such as the M25P10A and the NX25P parts, so adding such an entry calls for a time as
// well.
constexpr uint32_t ms = 1000;
// The longest time in the table, 25 * s, is 25000000; 32 unsigned bits would hold up to 4294
// seconds.
constexpr uint32_t s = 1000000;

// Status writes (tW). A Macronix part takes 90 ms, and up to 500 ms when the
// write changes a protect bit; Spansion's about 67 ms, ST's about 15 ms; the
// rest 10 ms, 15 ms at most.
constexpr BusyTime TW = {10 * ms, 15 * ms};
constexpr BusyTime TW_MX = {90 * ms, 90 * ms};
constexpr BusyTime TW_MX_PROTECT = {500 * ms, 500 * ms};
constexpr BusyTime TW_SPANSION = {67 * ms, 67 * ms};
constexpr BusyTime TW_ST = {15 * ms, 15 * ms};

// Status layouts: protect bits / bits a status write changes.
// BP0-1 b2-3 + SRWD b7:  0x0C / 0x8C      BP0-2 b2-4 + SRWD b7: 0x1C / 0x9C
// BP0-3 b2-5 + SRWD b7:  0x3C / 0xBC      Winbond adds TB b5:   0x1C / 0xBC
// Atmel BP0 b2, BP1 b3, BP3 b5, BP4 b6 + WPEN b7: 0x6C / 0xEC

constexpr ChipModel kChips[] = {
    // Spansion: a 64 KB erase takes up to 3 s
    {.id = 0x0112, .name = "S25FL004A", .family = Family::Spansion, .size = 512 * K,
     .jedec_length = 3, .jedec = {0x01, 0x02, 0x12}, .rems = {0x01, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 0, .block_erase_time = {500 * ms, 3 * s}, .chip_erase_time = 3 * s,
     .status_write_time = TW_SPANSION},
    {.id = 0x0113, .name = "S25FL008A", .family = Family::Spansion, .size = 1 * M,  // times: family
     .jedec_length = 3, .jedec = {0x01, 0x02, 0x13}, .rems = {0x01, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 0, .block_erase_time = {500 * ms, 3 * s}, .chip_erase_time = 6 * s,
     .status_write_time = TW_SPANSION},
    // EON: memory type 0x31; every time is the family's
    {.id = 0x1C11, .name = "EN25F10", .family = Family::Eon, .size = 128 * K,
     .jedec_length = 3, .jedec = {0x1C, 0x31, 0x11}, .rems = {0x1C, 0x10}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0x52, 32 * K}, {0xD8, 32 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 800 * ms, .chip_erase_time = 3 * s,
     .status_write_time = TW},
    {.id = 0x1C13, .name = "EN25F40", .family = Family::Eon, .size = 512 * K,
     .jedec_length = 3, .jedec = {0x1C, 0x31, 0x13}, .rems = {0x1C, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 800 * ms, .chip_erase_time = 5 * s,
     .status_write_time = TW},
    {.id = 0x1C14, .name = "EN25F80", .family = Family::Eon, .size = 1 * M,
     .jedec_length = 3, .jedec = {0x1C, 0x31, 0x14}, .rems = {0x1C, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 800 * ms, .chip_erase_time = 10 * s,
     .status_write_time = TW},
    // Atmel: times are the family's
    {.id = 0x1F01, .name = "AT25FS010", .family = Family::Atmel, .size = 128 * K,
     .jedec_length = 3, .jedec = {0x1F, 0x66, 0x01}, .rems = {0x1F, 0x01}, .program = PP, .status_write = WREN,
     .protect_mask = 0x6C, .writable_mask = 0xEC,
     .erase = {{0x20, 4 * K}, {0xD7, 4 * K}, {0x52, 32 * K}, {0xD8, 32 * K}},
     .program_time = 1500, .sector_erase_time = 60 * ms, .block_erase_time = 500 * ms, .chip_erase_time = 3 * s,
     .status_write_time = TW},
    // ST: the M25P10A has no 4 KB erase and bits 4-6 read 0; a 0xD8 erase takes up to 3 s
    {.id = 0x2011, .name = "M25P10A", .family = Family::Stm, .size = 128 * K,
     .jedec_length = 3, .jedec = {0x20, 0x20, 0x11}, .rems = {0x20, 0x10}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0xD8, 32 * K}},
     .program_time = 1400, .sector_erase_time = 0,
     .block_erase_time = {650 * ms, 3 * s}, .chip_erase_time = 1700 * ms,
     .status_write_time = TW_ST},
    {.id = 0x2014, .name = "M25PE80", .family = Family::Stm, .size = 1 * M,  // erase times: family
     .jedec_length = 3, .jedec = {0x20, 0x80, 0x14}, .rems = {0x20, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1200, .sector_erase_time = 150 * ms,
     .block_erase_time = {1 * s, 3 * s}, .chip_erase_time = 10 * s,
     .status_write_time = TW_ST},
    // AMIC: modelled as the uniform-sector parts
    {.id = 0x3713, .name = "A25L040P", .family = Family::Amic, .size = 512 * K,
     .jedec_length = 3, .jedec = {0x37, 0x30, 0x13}, .rems = {0x37, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 3000, .sector_erase_time = 400 * ms, .block_erase_time = 1 * s, .chip_erase_time = 6 * s,
     .status_write_time = TW},
    {.id = 0x3714, .name = "A25L080P", .family = Family::Amic, .size = 1 * M,
     .jedec_length = 3, .jedec = {0x37, 0x30, 0x14}, .rems = {0x37, 0x14}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 3000, .sector_erase_time = 400 * ms, .block_erase_time = 1 * s, .chip_erase_time = 10 * s,
     .status_write_time = TW},
    // PMC: continuation code 7F first, no memory-type byte
    {.id = 0x9D13, .name = "Pm25LV080", .family = Family::Pmc, .size = 1 * M,
     .jedec_length = 3, .jedec = {0x7F, 0x9D, 0x13}, .rems = {0x9D, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD7, 4 * K}, {0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    {.id = 0x9D1B, .name = "Pm39LF/VF512", .family = Family::Pmc, .size = 64 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0x9D, 0x1B}, .program = PAR, .status_write = WREN},
    {.id = 0x9D1C, .name = "Pm39LF/VF010", .family = Family::Pmc, .size = 128 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0x9D, 0x1C}, .program = PAR, .status_write = WREN},
    {.id = 0x9D3D, .name = "Pm39LF/VF020", .family = Family::Pmc, .size = 256 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0x9D, 0x3D}, .program = PAR, .status_write = WREN},
    {.id = 0x9D3E, .name = "Pm39LF/VF040", .family = Family::Pmc, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0x9D, 0x3E}, .program = PAR, .status_write = WREN},
    {.id = 0x9D7B, .name = "Pm25LV512", .family = Family::Pmc, .size = 64 * K,  // times: family
     .jedec_length = 0, .jedec = {}, .rems = {0x9D, 0x7B}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0xD7, 4 * K}, {0xD8, 32 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    {.id = 0x9D7C, .name = "Pm25LV010", .family = Family::Pmc, .size = 128 * K,  // times: family
     .jedec_length = 3, .jedec = {0x7F, 0x9D, 0x7C}, .rems = {0x9D, 0x7C}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0xD7, 4 * K}, {0xD8, 32 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    {.id = 0x9D7D, .name = "Pm25LV020", .family = Family::Pmc, .size = 256 * K,  // times: family
     .jedec_length = 3, .jedec = {0x7F, 0x9D, 0x7D}, .rems = {0x9D, 0x7D}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD7, 4 * K}, {0xD8, 64 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    {.id = 0x9D7E, .name = "Pm25LV040", .family = Family::Pmc, .size = 512 * K,  // times: family
     .jedec_length = 3, .jedec = {0x7F, 0x9D, 0x7E}, .rems = {0x9D, 0x7E}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD7, 4 * K}, {0xD8, 64 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    {.id = 0x9D7F, .name = "Pm25LV080", .family = Family::Pmc, .size = 1 * M,
     .jedec_length = 3, .jedec = {0x7F, 0x9D, 0x7F}, .rems = {0x9D, 0x7F}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD7, 4 * K}, {0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 2 * ms, .sector_erase_time = 40 * ms, .block_erase_time = 40 * ms, .chip_erase_time = 40 * ms,
     .status_write_time = TW},
    // SST: A parts answer no 0x9F and program bytewise; B parts program words.
    // The AAI status bit (b6) is the part's, never written.
    {.id = 0xBF43, .name = "SST25LF020A", .family = Family::Sst, .size = 256 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0x43}, .program = AAI_B, .status_write = EWSR,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0x52, 32 * K}},
     .program_time = 14, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 70 * ms,
     .status_write_time = TW},
    {.id = 0xBF44, .name = "SST25LF040A", .family = Family::Sst, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0x44}, .program = AAI_B, .status_write = EWSR,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0x52, 32 * K}},
     .program_time = 14, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 70 * ms,
     .status_write_time = TW},
    {.id = 0xBF48, .name = "SST25VF512A", .family = Family::Sst, .size = 64 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0x48}, .program = AAI_B, .status_write = EWSR,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0x52, 32 * K}, {0xD8, 32 * K}},
     .program_time = 14, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 70 * ms,
     .status_write_time = TW},
    {.id = 0xBF80, .name = "SST25LF080A", .family = Family::Sst, .size = 1 * M,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0x80}, .program = AAI_B, .status_write = EWSR,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0x52, 32 * K}},
     .program_time = 14, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 70 * ms,
     .status_write_time = TW},
    {.id = 0xBF8D, .name = "SST25VF040B", .family = Family::Sst, .size = 512 * K,
     .jedec_length = 3, .jedec = {0xBF, 0x25, 0x8D}, .rems = {0xBF, 0x8D}, .program = AAI_W, .status_write = EWSR,
     .protect_mask = 0x3C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0x52, 32 * K}, {0xD8, 64 * K}},
     .program_time = 7, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 35 * ms,
     .status_write_time = TW},
    {.id = 0xBF8E, .name = "SST25VF080B", .family = Family::Sst, .size = 1 * M,
     .jedec_length = 3, .jedec = {0xBF, 0x25, 0x8E}, .rems = {0xBF, 0x8E}, .program = AAI_W, .status_write = EWSR,
     .protect_mask = 0x3C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0x52, 32 * K}, {0xD8, 64 * K}},
     .program_time = 7, .sector_erase_time = 18 * ms, .block_erase_time = 18 * ms, .chip_erase_time = 35 * ms,
     .status_write_time = TW},
    {.id = 0xBFD4, .name = "SST39LF/VF512", .family = Family::Sst, .size = 64 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD4}, .program = PAR, .status_write = WREN},
    {.id = 0xBFD5, .name = "SST39LF/VF010", .family = Family::Sst, .size = 128 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD5}, .program = PAR, .status_write = WREN},
    {.id = 0xBFD6, .name = "SST39LF/VF020", .family = Family::Sst, .size = 256 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD6}, .program = PAR, .status_write = WREN},
    {.id = 0xBFD7, .name = "SST39LF/VF040", .family = Family::Sst, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD7}, .program = PAR, .status_write = WREN},
    {.id = 0xBFD8, .name = "SST39LF/VF080", .family = Family::Sst, .size = 1 * M,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD8}, .program = PAR, .status_write = WREN},
    {.id = 0xBFD9, .name = "SST39LF/VF016", .family = Family::Sst, .size = 2 * M,
     .jedec_length = 0, .jedec = {}, .rems = {0xBF, 0xD9}, .program = PAR, .status_write = WREN},
    // Macronix: chip-erase times are the family's
    {.id = 0xC210, .name = "MX25L512", .family = Family::Mx, .size = 64 * K,
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x10}, .rems = {0xC2, 0x10}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0x52, 64 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 1 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC211, .name = "MX25L1005", .family = Family::Mx, .size = 128 * K,
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x11}, .rems = {0xC2, 0x11}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 2 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC212, .name = "MX25L2005", .family = Family::Mx, .size = 256 * K,
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x12}, .rems = {0xC2, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x0C, .writable_mask = 0x8C, .erase = {{0x20, 4 * K}, {0x52, 64 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 3 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC213, .name = "MX25L4005", .family = Family::Mx, .size = 512 * K,
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x13}, .rems = {0xC2, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0x52, 64 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 4 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC214, .name = "MX25L8005", .family = Family::Mx, .size = 1 * M,
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x14}, .rems = {0xC2, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0x20, 4 * K}, {0x52, 64 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 8 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC215, .name = "MX25L1605", .family = Family::Mx, .size = 2 * M,  // later dies; times: family
     .jedec_length = 3, .jedec = {0xC2, 0x20, 0x15}, .rems = {0xC2, 0x14}, .program = PP, .status_write = WREN,
     .protect_mask = 0x3C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = {1400, 5 * ms}, .sector_erase_time = {60 * ms, 120 * ms},
     .block_erase_time = {1 * s, 2 * s}, .chip_erase_time = 16 * s,
     .status_write_time = TW_MX, .protect_write_time = TW_MX_PROTECT},
    {.id = 0xC24F, .name = "MX29LV040", .family = Family::Mx, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xC2, 0x4F}, .program = PAR, .status_write = WREN},
    // Winbond: serial parts answer with EF, the parallel one with DA; times: family
    {.id = 0xDA11, .name = "W25X10", .family = Family::Winbond, .size = 128 * K,
     .jedec_length = 3, .jedec = {0xEF, 0x30, 0x11}, .rems = {0xEF, 0x10}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 1 * s, .chip_erase_time = 2 * s,
     .status_write_time = TW},
    {.id = 0xDA12, .name = "W25X20", .family = Family::Winbond, .size = 256 * K,
     .jedec_length = 3, .jedec = {0xEF, 0x30, 0x12}, .rems = {0xEF, 0x11}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 1 * s, .chip_erase_time = 4 * s,
     .status_write_time = TW},
    {.id = 0xDA13, .name = "W25X40", .family = Family::Winbond, .size = 512 * K,
     .jedec_length = 3, .jedec = {0xEF, 0x30, 0x13}, .rems = {0xEF, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 1 * s, .chip_erase_time = 8 * s,
     .status_write_time = TW},
    {.id = 0xDA14, .name = "W25X80", .family = Family::Winbond, .size = 1 * M,
     .jedec_length = 3, .jedec = {0xEF, 0x30, 0x14}, .rems = {0xEF, 0x13}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 1 * s, .chip_erase_time = 15 * s,
     .status_write_time = TW},
    {.id = 0xDA15, .name = "W25X16", .family = Family::Winbond, .size = 2 * M,
     .jedec_length = 3, .jedec = {0xEF, 0x30, 0x15}, .rems = {0xEF, 0x14}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0xBC, .erase = {{0x20, 4 * K}, {0x52, 32 * K}, {0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 150 * ms, .block_erase_time = 1 * s, .chip_erase_time = 25 * s,
     .status_write_time = TW},
    {.id = 0xDAB6, .name = "W39L040p", .family = Family::Winbond, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xDA, 0xB6}, .program = PAR, .status_write = WREN},
    // NexFlash: no 0x9F; every figure is the family's
    {.id = 0xEF10, .name = "NX25P10", .family = Family::Nex, .size = 128 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xEF, 0x10}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 0, .block_erase_time = 1 * s, .chip_erase_time = 2 * s,
     .status_write_time = TW},
    {.id = 0xEF11, .name = "NX25P20", .family = Family::Nex, .size = 256 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xEF, 0x11}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 0, .block_erase_time = 1 * s, .chip_erase_time = 4 * s,
     .status_write_time = TW},
    {.id = 0xEF12, .name = "NX25P40", .family = Family::Nex, .size = 512 * K,
     .jedec_length = 0, .jedec = {}, .rems = {0xEF, 0x12}, .program = PP, .status_write = WREN,
     .protect_mask = 0x1C, .writable_mask = 0x9C, .erase = {{0xD8, 64 * K}},
     .program_time = 1500, .sector_erase_time = 0, .block_erase_time = 1 * s, .chip_erase_time = 8 * s,
     .status_write_time = TW},
};

// The first MX25L1605 die erases its whole 64 KB sector on 0x20 as on 0xD8
// (taking a block erase's time), and has no BP3 (status bit 5).
constexpr FirstDie kFirstDies[] = {
    {.id = 0xC215, .erase = {{0x20, 64 * K}, {0xD8, 64 * K}}, .missing_bits = 0x20},
};

const FirstDie* find_first_die(uint16_t id) {
    for (const FirstDie& die : kFirstDies) {
        if (die.id == id) return &die;
    }
    return nullptr;
}

// Works on its own copy, so the caller's string and the table's names stay as they are. It serves
// the comparison in resolve_chip: "w25x40" becomes "W25X40", while digits and the slash in
// SST39LF/VF010 pass unchanged.
std::string upper(std::string text) {
    // std::toupper is undefined for negative arguments other than EOF, and char may be signed, so
    // a byte such as 0xE9 has to pass through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Decides whether resolve_chip reads its text as a number or as a name. Exactly four hexadecimal
// digits count, in either case: "DA13" and "da13" do, while "0xDA13" does not and is looked up as
// a name. No name in the table is four characters long, so this test cannot hide one; a new row
// must not break that with a name made of four hexadecimal digits.
bool is_identifier(const std::string& text) {
    // The length test also keeps out an empty text, for which all_of is true and std::stoul would
    // throw.
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

}  // namespace

// The span refers to the constant table itself, so it and pointers to its entries stay valid for
// the whole program. The entries come in table order, which is ascending by identifier.
std::span<const ChipModel> chip_models() { return kChips; }

// The identifier is the model's own key, not always what the part answers: the W25X40 is 0xDA13
// but answers 0xEF 0x30 0x13 to 0x9F, and its 0x90 answer, 0xEF 0x12, equals the NX25P40's.
// Identifiers must stay unique, since the first match wins. map_files looks up the identifier
// stored in state.bin here, so removing or renumbering a row makes existing boards of that chip
// fail to open.
const ChipModel* find_chip(uint16_t id) {
    for (const ChipModel& chip : kChips) {
        if (chip.id == id) return &chip;
    }
    return nullptr;
}

// The names are string literals, so callers have nothing to free. The switch has no default, so a
// compiler with switch warnings on can point out an enumerator added to Family without a case
// here.
const char* family_name(Family family) {
    switch (family) {
        case Family::Eon: return "EON";
        case Family::Amic: return "AMIC";
        case Family::Nex: return "NexFlash";
        case Family::Spansion: return "Spansion";
        case Family::Mx: return "Macronix";
        case Family::Pmc: return "PMC";
        case Family::Sst: return "SST";
        case Family::Winbond: return "Winbond";
        case Family::Atmel: return "Atmel";
        case Family::Stm: return "ST";
    }
    // Reached by a value with no case above, for instance an integer cast to Family; without it
    // the function would run off its end.
    return "?";
}

// Reads the text either as an identifier or as a full part name, never as both. A partial name
// such as "W25X" finds nothing, and a name shared by two rows is refused rather than resolved to
// the first. The result points into the constant table and is not the caller's to free. On failure
// it is nullptr and *error is filled in, so error must point to a string; on success *error is
// left unchanged.
const ChipModel* resolve_chip(const std::string& chip, std::string* error) {
    if (is_identifier(chip)) {
        // is_identifier has limited the text to four hexadecimal digits, so std::stoul cannot
        // throw and its value is at most 0xFFFF, which the cast keeps whole: "DA13" gives 0xDA13,
        // the W25X40. An identifier without a row fails just below and does not go on to the name
        // search.
        if (const ChipModel* model = find_chip(static_cast<uint16_t>(std::stoul(chip, nullptr, 16)))) return model;
        *error = "unknown chip " + chip + " (qelboard chips lists the models)";
        return nullptr;
    }
    // Keeps the first row with the name while the loop goes on through the table; stopping at the
    // first match would miss a second.
    const ChipModel* found = nullptr;
    for (const ChipModel& model : kChips) {
        // Both sides are converted because the table's own names mix cases, as in Pm25LV080 and
        // W39L040p. The whole text has to match, so a name with a slash, such as SST39LF/VF040,
        // must be given in full.
        if (upper(model.name) != upper(chip)) continue;
        // Pm25LV080 is the one name that occurs twice: 0x9D13 is found first, and on reaching
        // 0x9D7F this branch reports both, so that the user can choose by identifier.
        if (found) {
            char ids[32];
            // Two four-digit identifiers and the word between them take 13 characters and a final
            // zero, within the 32 of the buffer. %04X keeps the leading zero of 0x0112, so the
            // printed form is one that is_identifier accepts.
            std::snprintf(ids, sizeof ids, "%04X and %04X", found->id, model.id);
            *error = "chip " + chip + " is ambiguous: it names " + ids + "; give the identifier";
            return nullptr;
        }
        found = &model;
    }
    // An empty text also ends here, as it is no identifier and equals no name.
    if (!found) *error = "unknown chip " + chip + " (qelboard chips lists the models)";
    return found;
}

bool has_first_die(const ChipModel& chip) { return find_first_die(chip.id) != nullptr; }

std::string parts_with_a_first_die() {
    std::string text;
    for (const FirstDie& die : kFirstDies) {
        char id[8];
        std::snprintf(id, sizeof id, "%04X", die.id);
        text += (text.empty() ? "" : ", ") + std::string(id) + " (" + find_chip(die.id)->name + ")";
    }
    return text;
}

ChipModel as_first_die(const ChipModel& chip) {
    ChipModel die = chip;
    if (const FirstDie* first = find_first_die(chip.id)) {
        std::copy(std::begin(first->erase), std::end(first->erase), die.erase);
        die.protect_mask &= static_cast<uint8_t>(~first->missing_bits);
        die.writable_mask &= static_cast<uint8_t>(~first->missing_bits);
    }
    return die;
}

ChipModel at_longest_times(const ChipModel& chip) {
    ChipModel slow = chip;
    for (BusyTime* time : {&slow.program_time, &slow.sector_erase_time, &slow.block_erase_time, &slow.chip_erase_time,
                           &slow.status_write_time, &slow.protect_write_time})
        *time = BusyTime(time->longest_us(), time->longest_us());
    return slow;
}

}  // namespace qel::sim
