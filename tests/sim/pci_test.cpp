// PCI configuration mechanism #1, the OHCI register blocks, physical memory
// outside them, and port 0x92.
#include "ec_window.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace simtest {
namespace {

using qel::sim::BoardOptions;

// The address written to 0xCF8 selects what 0xCFC returns. For 0x80003840, bit 31 enables the
// cycle, the bus is 0, bits 15 to 11 give device 7, the function is 0 and the register is 0x40.
DWORD config_read(DWORD address) {
    outportd(0xCF8, address);
    return inportd(0xCFC);
}

void config_write(DWORD address, DWORD value) {
    outportd(0xCF8, address);
    outportd(0xCFC, value);
}

// Matches the text form of the register values in show(): 0x110 becomes "0x00000110".
std::string hex8(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

TEST(PciConfig, FunctionsAndAbsentOnes) {
    struct Case {
        const char* what;
        DWORD address;
        DWORD value;
    } cases[] = {
        {"LPC dword at 0x40", 0x80003840, 0x00C30100},
        {"the two lowest bits are ignored", 0x80003841, 0x00C30100},
        {"first OHCI class", 0x80005008, 0x0C031000},
        {"first OHCI BAR0", 0x80005010, 0xFEBFF000},
        {"second OHCI BAR0", 0x80005810, 0xFEBFE000},
        {"enable bit clear", 0x00003840, 0xFFFFFFFF},
        {"absent device", 0x80006010, 0xFFFFFFFF},
        {"function 1 of device 7", 0x80003940, 0xFFFFFFFF},
        {"bus 1", 0x80013840, 0xFFFFFFFF},
    };
    BoardRun board("DA13");
    for (const auto& c : cases) EXPECT_EQ(config_read(c.address), c.value) << c.what;
    // The latch still holds the address of the last case, bus 1, so a case appended to the table
    // changes this expected value.
    EXPECT_EQ(inportd(0xCF8), 0x80013840u) << "the address latch reads back";
    EXPECT_EQ(inportb(0xCFC), 0xFF) << "8-bit accesses find nothing";
}

TEST(PciConfig, LpcDwordKeepsWhatIsWritten) {
    BoardRun board("DA13");
    // The address ends in 0x41, but its two lowest bits are dropped, so the write lands on the
    // dword at 0x40 that is read next.
    config_write(0x80003841, 0x00000700);
    EXPECT_EQ(config_read(0x80003840), 0x00000700u);
    config_write(0x80003800, 0x12345678);
    EXPECT_NE(config_read(0x80003800), 0x12345678u) << "identification is read-only";
    // show() closes the backend to get the state onto disk, so it comes after the port accesses.
    EXPECT_EQ(board.show()["lpc40"], "0x00000700");
}

// What device 7 and both register blocks say they are, as created; with
// --no-bridge nothing answers at device 7 and what is written there is lost.
TEST(PciConfig, BridgeAndRevisionAsCreated) {
    struct Case {
        const char* what;
        // An empty optional leaves the board's default in place, which is what the "defaults" row
        // checks.
        std::optional<DWORD> bridge_class, hc_revision;
        bool no_bridge;
        // The class code is a 24-bit value read from the upper three bytes of the dword at 0x08:
        // an option of 0x0C0310 reads back as 0x0C031000.
        DWORD id, class_code, lpc40_after;  // device 7 as read, 0x40 after 0x00000700 is written
        DWORD revision;                     // HcRevision of both controllers
        const char* shown_class;
        const char* shown_lpc40;
    } cases[] = {
        {"defaults", std::nullopt, std::nullopt, false, 0x0E0F5145, 0x06010000, 0x00000700, 0x10, "0x060100",
         "0x00000700"},
        {"given", 0x0C0310, 0x110, false, 0x0E0F5145, 0x0C031000, 0x00000700, 0x110, "0x0C0310", "0x00000700"},
        {"no bridge", std::nullopt, std::nullopt, true, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x10, "none", "none"},
    };
    for (const auto& c : cases) {
        BoardOptions o;
        o.bridge_class = c.bridge_class;
        o.hc_revision = c.hc_revision;
        o.no_bridge = c.no_bridge;
        // Each case gets a fresh board, so the 0x700 written to register 0x40 in one row can't
        // satisfy the next.
        BoardRun board("DA13", o);
        EXPECT_EQ(config_read(0x80003800), c.id) << c.what;
        EXPECT_EQ(config_read(0x80003808), c.class_code) << c.what;
        config_write(0x80003808, 0x12345678);
        config_write(0x80003841, 0x00000700);
        EXPECT_EQ(config_read(0x80003808), c.class_code) << c.what << ": the class code is read-only";
        EXPECT_EQ(config_read(0x80003840), c.lpc40_after) << c.what;
        flat_mode_enter();
        // The write goes to the first controller, and both are read afterwards to show that each
        // still reports the created revision.
        phys_write32(0xFEBFF000, 0x99);  // HcRevision is read-only
        EXPECT_EQ(phys_read32(0xFEBFF000), c.revision) << c.what;
        EXPECT_EQ(phys_read32(0xFEBFE000), c.revision) << c.what;
        auto keys = board.show();
        EXPECT_EQ(keys["bridge_class"], c.shown_class) << c.what;
        EXPECT_EQ(keys["lpc40"], c.shown_lpc40) << c.what;
        EXPECT_EQ(keys["hc_revision"], hex8(c.revision)) << c.what;
        // A refused write to HcRevision is not stray, because the address belongs to a register
        // block; configuration writes that no device takes are not counted either.
        EXPECT_EQ(keys["stray_writes"], "0") << c.what;
    }
}

TEST(Ohci, RegisterBlocksAtBar0) {
    BoardOptions o;
    // This starting value appears in the register at offset 4 of both controllers, as the two
    // reads of 0x83 show.
    o.hc = 0x00000083;
    BoardRun board("DA13", o);
    flat_mode_enter();
    EXPECT_EQ(phys_read32(0xFEBFF000), 0x10u) << "HcRevision";
    EXPECT_EQ(phys_read32(0xFEBFF004), 0x83u);
    EXPECT_EQ(phys_read32(0xFEBFE004), 0x83u);
    // Only the first controller is changed, so hc0 must end at 0x87 while hc1 keeps 0x83; a
    // register shared by both blocks would fail here.
    phys_write32(0xFEBFF004, 0x87);
    phys_write32(0xFEBFE000, 0x99);  // HcRevision is read-only
    EXPECT_EQ(phys_read32(0xFEBFE000), 0x10u);
    EXPECT_EQ(phys_read32(0xFEBFD004), 0xFFFFFFFFu) << "outside the blocks";
    phys_write32(0xFEBFD004, 0x1);
    phys_write32(0x00000000, 0x1);
    auto keys = board.show();
    EXPECT_EQ(keys["hc0"], "0x00000087");
    EXPECT_EQ(keys["hc1"], "0x00000083");
    // The two are the writes to 0xFEBFD004 and to address 0; the one to HcRevision at 0xFEBFE000
    // hit a block and adds nothing.
    EXPECT_EQ(keys["stray_writes"], "2");
    EXPECT_EQ(keys["flat"], "1");
}

// A BAR0 that is unassigned or an I/O BAR maps nothing; --no-usb removes
// both controllers.
TEST(Ohci, UnusableBarsAndNoUsb) {
    struct Case {
        const char* what;
        std::optional<DWORD> bar0;
        bool no_usb;
        // The configured BAR0 reads back unchanged even when it maps nothing, including bit 0,
        // which marks an I/O BAR in 0xFEBFF001. With no controller the read gives all ones.
        DWORD config;   // BAR0 of device 0x0A as read
        // In the "moved" row the block has left its default address, so the old location reads all
        // ones like the unmapped rows.
        DWORD memory;   // its HcControl as read at 0xFEBFF004
    } cases[] = {
        {"unassigned", 0x00000000, false, 0x00000000, 0xFFFFFFFF},
        {"I/O BAR", 0xFEBFF001, false, 0xFEBFF001, 0xFFFFFFFF},
        {"moved", 0xD0000000, false, 0xD0000000, 0xFFFFFFFF},
        {"no USB", std::nullopt, true, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        BoardOptions o;
        o.bar0 = c.bar0;
        o.no_usb = c.no_usb;
        BoardRun board("DA13", o);
        EXPECT_EQ(config_read(0x80005010), c.config) << c.what;
        EXPECT_EQ(phys_read32(0xFEBFF004), c.memory) << c.what;
        phys_write32(0xFEBFF004, 0);
        // The single stray write is the one just made to 0xFEBFF004, which proves that no register
        // block took it.
        EXPECT_EQ(board.show()["stray_writes"], "1") << c.what;
    }
}

TEST(Port92, HoldsOneByte) {
    BoardOptions o;
    o.port92 = 0x0C;
    BoardRun board("DA13", o);
    EXPECT_EQ(inportb(0x92), 0x0C);
    outportb(0x92, 0x02);
    // A write replaces the whole byte: 0x0C followed by 0x02 reads 0x02, where merging the bits
    // would give 0x0E.
    EXPECT_EQ(inportb(0x92), 0x02);
    EXPECT_EQ(inportb(0x80), 0xFF) << "nothing answers at port 0x80";
    EXPECT_EQ(board.show()["port92"], "0x02");
}

}  // namespace
}  // namespace simtest
