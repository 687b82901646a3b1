// qelboard as a user runs it: what create takes and shows, what it refuses
// (one line, exit 2, the folder untouched), show and chips.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using qeltest::run_tool;
using qeltest::TempDir;

// The board is made with nothing but a chip, so each value below is what create puts in by itself.
// Only the listed keys are compared; a further key in the output of show would pass unnoticed.
TEST(QelboardCreate, DefaultsAsShown) {
    TempDir tmp;
    auto keys = qeltest::show_board(qeltest::make_board(tmp, "DA13"));
    // Values are compared as printed text, so the prefix, the number of digits and the letter case
    // count too: a port92 shown as 0x0 would fail against 0x00.
    const std::map<std::string, std::string> expected = {
        {"chip", "W25X40"},       {"id", "DA13"},          {"size", "0x80000"},
        {"status", "0x1C"},       {"window", "0xFF2C"},    {"ec_reset", "0"},
        {"watchdog", "on"},       {"lpc40", "0x00C30100"}, {"hc0", "0x000000BF"},
        {"hc1", "0x000000BF"},    {"port92", "0x00"},      {"accesses", "0"},
        {"elapsed_us", "0"},      {"stray_writes", "0"},   {"last_command", "none"},
        {"flat", "0"},            {"bar0", "0xFEBFF000"},  {"bar1", "0xFEBFE000"},
        {"fill", "0xFF"},         {"isp_busy", "0"},       {"ibf", "1"},
        {"no_ec", "0"},           {"stuck_busy", "0"},     {"wp", "0"},
        {"no_usb", "0"},          {"isp_control", "0x00"}, {"reset_reg", "0x00"},
        {"jedec", "EF3013"},      {"rems", "EF12"},        {"class0", "0x0C0310"},
        {"class1", "0x0C0310"},   {"hc_revision", "0x00000010"}, {"bridge_class", "0x060100"},
        {"no_bridge", "0"},       {"ohci_id", "0x0E165145"},
        {"ohci_driver", "none"},  {"ohci_claimed", "0"},   {"port_driver", "none"},
        {"slow", "0"},            {"first_die", "0"},
    };
    // Indexing the map with a key that show did not print gives an empty string, and since no
    // expected value is empty, a missing key fails here like a wrong one.
    for (const auto& [key, value] : expected) EXPECT_EQ(keys[key], value) << key;
}

// Each option, and the key that shows it.
TEST(QelboardCreate, OptionsShowUp) {
    // An option with several effects has a row for each: --hc sets both hc0 and hc1, and --no-usb
    // turns hc0, class1, hc_revision and ohci_id to none. The register values are read as
    // hexadecimal with or without 0x and in either letter case, then shown at full width, so 380
    // becomes 0x0380. Bit 0 of reset_reg comes from --ec-reset, which is why 80 together with that
    // option shows 0x81. A single port in --port-driver is shown as a range that starts and ends
    // on it.
    struct Case {
        std::vector<std::string> args;
        const char* key;
        const char* shown;
    } cases[] = {
        {{"--window", "380"}, "window", "0x0380"},
        {{"--window", "0xff2c"}, "window", "0xFF2C"},
        {{"--status", "00"}, "status", "0x00"},
        {{"--status", "9c"}, "status", "0x9C"},
        {{"--isp-busy", "7"}, "isp_busy", "7"},
        {{"--ibf", "0"}, "ibf", "0"},
        {{"--no-ec"}, "no_ec", "1"},
        {{"--ec-reset"}, "ec_reset", "1"},
        {{"--stuck-busy"}, "stuck_busy", "1"},
        {{"--slow"}, "slow", "1"},
        {{"--wp"}, "wp", "1"},
        {{"--lpc", "00000600"}, "lpc40", "0x00000600"},
        {{"--hc", "83"}, "hc0", "0x00000083"},
        {{"--hc", "83"}, "hc1", "0x00000083"},
        {{"--port92", "0C"}, "port92", "0x0C"},
        {{"--bar0", "0"}, "bar0", "0x00000000"},
        {{"--bar1", "E001"}, "bar1", "0x0000E001"},
        {{"--no-usb"}, "hc0", "none"},
        {{"--no-usb"}, "class1", "none"},
        {{"--class0", "c0320"}, "class0", "0x0C0320"},
        {{"--class1", "0"}, "class1", "0x000000"},
        {{"--hc-revision", "110"}, "hc_revision", "0x00000110"},
        {{"--hc-revision", "FFFFFFFF"}, "hc_revision", "0xFFFFFFFF"},
        {{"--no-usb"}, "hc_revision", "none"},
        {{"--ohci-id", "3f106b"}, "ohci_id", "0x003F106B"},
        {{"--no-usb"}, "ohci_id", "none"},
        {{"--bridge-class", "0c0310"}, "bridge_class", "0x0C0310"},
        {{"--no-bridge"}, "no_bridge", "1"},
        {{"--no-bridge"}, "bridge_class", "none"},
        {{"--no-bridge", "--lpc", "600"}, "lpc40", "none"},
        {{"--ohci-driver", "ohci-pci"}, "ohci_driver", "ohci-pci"},
        {{"--ohci-driver", "ohci_pci", "--ohci-claimed"}, "ohci_claimed", "1"},
        {{"--port-driver", "66:EC cmd"}, "port_driver", "0x0066-0x0066:EC cmd"},
        {{"--port-driver", "0x60-64:keyboard"}, "port_driver", "0x0060-0x0064:keyboard"},
        {{"--fill", "00"}, "fill", "0x00"},
        {{"--isp-control", "E5"}, "isp_control", "0xE5"},
        {{"--reset-reg", "fe"}, "reset_reg", "0xFE"},
        {{"--reset-reg", "80", "--ec-reset"}, "reset_reg", "0x81"},
        {{"--jedec", "1C3199"}, "jedec", "1C3199"},
        {{"--jedec", "FF"}, "jedec", "0000FF"},
        {{"--rems", "0xff00"}, "rems", "FF00"},
    };
    for (const auto& c : cases) {
        // A new folder for each row, because create refuses one that already holds a board.
        TempDir tmp;
        auto keys = qeltest::show_board(qeltest::make_board(tmp, "DA13", c.args));
        EXPECT_EQ(keys[c.key], c.shown) << c.args[0];
    }
}

// Identifiers and names are matched whatever their letter case. 9D7F is asked for by identifier
// because its name, Pm25LV080, belongs to 9D13 too and is refused as ambiguous. The status column
// shows that the default status depends on the chip, from 0x3C for BF8D to 0x00 for C24F.
TEST(QelboardCreate, ChipByIdentifierOrUniqueName) {
    struct Case {
        const char* chip;
        const char* id;
        const char* status;
    } cases[] = {
        {"da13", "DA13", "0x1C"}, {"W25X40", "DA13", "0x1C"}, {"sst25vf040b", "BF8D", "0x3C"},
        {"9D7F", "9D7F", "0x1C"}, {"2011", "2011", "0x0C"},   {"C24F", "C24F", "0x00"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto keys = qeltest::show_board(qeltest::make_board(tmp, c.chip));
        EXPECT_EQ(keys["id"], c.id) << c.chip;
        EXPECT_EQ(keys["status"], c.status) << c.chip;
    }
}

// The MX25L1605's first die, which has no BP3: its protect bits all set are 1C.
TEST(QelboardCreate, FirstDieOfTheMx25l1605) {
    TempDir tmp;
    auto keys = qeltest::show_board(qeltest::make_board(tmp, "C215", {"--first-die"}));
    EXPECT_EQ(keys["first_die"], "1");
    // 0x1C is bits 2 to 4. Adding bit 5 gives 0x3C, which the refusals below expect to be turned
    // down for this die, since its status bits are limited to 0x9E.
    EXPECT_EQ(keys["status"], "0x1C");
    EXPECT_EQ(keys["jedec"], "C22015") << "it answers as the later dies do";
}

// A chip without 0x9F shows none; a parallel part answers a --jedec too.
TEST(QelboardCreate, AnswersOfChipsWithout9F) {
    // Both boards live in one temporary folder, so each gets a name of its own, a and b; the
    // second create would otherwise meet a folder that is not empty.
    TempDir tmp;
    EXPECT_EQ(qeltest::show_board(qeltest::make_board(tmp, "BF43", {}, "a"))["jedec"], "none");
    EXPECT_EQ(qeltest::show_board(qeltest::make_board(tmp, "BFD4", {"--jedec", "BF25D4"}, "b"))["jedec"], "BF25D4");
}

TEST(QelboardCreate, EmptyImageLeavesTheFill) {
    TempDir tmp;
    qeltest::write_file(tmp / "empty.bin", "");
    std::string dir = qeltest::make_board(tmp, "C210", {"--image", tmp / "empty.bin", "--fill", "5A"});
    // The flash file has the full size of the C210, 0x10000 bytes, however short the image is;
    // with no image bytes at all, the fill starts at offset 0.
    EXPECT_EQ(qeltest::read_file(dir + "/flash.bin"), std::string(0x10000, '\x5A'));
}

TEST(QelboardCreate, ImageIsPaddedWithTheFillByte) {
    TempDir tmp;
    qeltest::write_file(tmp / "image.bin", "\x01\x02\x03");
    std::string dir = qeltest::make_board(tmp, "C210", {"--image", tmp / "image.bin", "--fill", "A5"});
    std::string flash = qeltest::read_file(dir + "/flash.bin");
    // The size has to be settled first: the search for a byte other than the fill would also find
    // nothing in a file that was cut short.
    ASSERT_EQ(flash.size(), 0x10000u);
    // The literal is taken up to its first zero byte, so the image and fill bytes chosen here must
    // not be zero. Offsets 0 to 2 are the image and offset 3 is the first padded byte; the next
    // check covers the rest up to 0xFFFF.
    EXPECT_EQ(flash.substr(0, 4), std::string("\x01\x02\x03\xA5"));
    EXPECT_EQ(flash.find_first_not_of('\xA5', 3), std::string::npos);
}

// Every refusal: one line on stderr saying what is wrong, exit 2, and the
// folder as it was (absent, or empty).
TEST(QelboardCreate, RefusalsWriteNothing) {
    // The says text only has to occur somewhere in the error line. Many rows sit just past a
    // limit: --fill 100 is 256, one more than a byte holds, and --jedec 1000000 needs a 25th bit.
    // --window FFFE fits 16 bits and is refused all the same, and 63 is refused over port 0x64, as
    // the window takes in more than its first port. --isp-control 08 hits the mask 0x1A, while the
    // E5 accepted above has none of those bits. BIG, FIFO and FOLDER stand for paths known only
    // once the temporary folder exists.
    struct Case {
        std::vector<std::string> args;  // after "create DIR"
        const char* says;
    } cases[] = {
        {{}, "--chip"},
        {{"--chip", "ABCD"}, "unknown chip ABCD"},
        {{"--chip", "W25Q64"}, "unknown chip W25Q64"},
        {{"--chip", "Pm25LV080"}, "ambiguous"},
        {{"--chip", "DA13", "--window", "FFFE"}, "--window"},
        {{"--chip", "DA13", "--window", "10000"}, "--window"},
        {{"--chip", "DA13", "--window", "63"}, "port 0x64"},
        {{"--chip", "DA13", "--window", "zz"}, "--window"},
        {{"--chip", "DA13", "--fill", "100"}, "--fill"},
        {{"--chip", "DA13", "--status", "01"}, "--status"},
        {{"--chip", "2011", "--status", "10"}, "--status"},
        {{"--chip", "DA13", "--first-die"}, "--first-die: only C215 (MX25L1605) has a first die"},
        {{"--chip", "C215", "--first-die", "--status", "3C"}, "--status 0x3C: the MX25L1605 holds only status bits 0x9E"},
        {{"--chip", "DA13", "--isp-busy", "-1"}, "--isp-busy"},
        {{"--chip", "DA13", "--ibf", "4294967296"}, "--ibf"},
        {{"--chip", "DA13", "--lpc", "100000000"}, "--lpc"},
        {{"--chip", "DA13", "--port92", ""}, "--port92"},
        {{"--chip", "DA13", "--hc"}, "--hc needs a value"},
        {{"--chip", "DA13", "--class0", "1000000"}, "--class0"},
        {{"--chip", "DA13", "--bridge-class", "1000000"}, "--bridge-class"},
        {{"--chip", "DA13", "--hc-revision", "100000000"}, "--hc-revision"},
        {{"--chip", "DA13", "--ohci-id", "100000000"}, "--ohci-id"},
        {{"--chip", "DA13", "--no-bridge", "--no-bridge"}, "--no-bridge is given twice"},
        {{"--chip", "DA13", "--ohci-driver", "ohci/pci"}, "--ohci-driver"},
        {{"--chip", "DA13", "--ohci-driver", ""}, "--ohci-driver"},
        {{"--chip", "DA13", "--ohci-driver", std::string(32, 'a')}, "--ohci-driver"},
        {{"--chip", "DA13", "--ohci-claimed"}, "--ohci-claimed needs --ohci-driver"},
        {{"--chip", "DA13", "--port-driver", "66"}, "--port-driver wants FIRST[-LAST]:NAME"},
        {{"--chip", "DA13", "--port-driver", "66:"}, "--port-driver: a driver name"},
        {{"--chip", "DA13", "--port-driver", "10000:x"}, "--port-driver"},
        {{"--chip", "DA13", "--port-driver", "66-62:x"}, "ends before it starts"},
        {{"--chip", "DA13", "--speed", "1"}, "unknown option '--speed'"},
        {{"--chip", "DA13", "--wp", "--wp"}, "--wp is given twice"},
        {{"--chip", "DA13", "--image", "/nonexistent/image.bin"}, "/nonexistent/image.bin"},
        {{"--chip", "C210", "--image", "BIG"}, "larger than the MX25L512"},
        {{"--chip", "C210", "--image", "FIFO"}, "is not a regular file"},
        {{"--chip", "C210", "--image", "FOLDER"}, "is not a regular file"},
        {{"--chip", "DA13", "--isp-control", "08"}, "--isp-control 0x08: bits 0x1A"},
        {{"--chip", "DA13", "--isp-control", "100"}, "--isp-control"},
        {{"--chip", "DA13", "--reset-reg", "01"}, "--reset-reg 0x01: bit 0"},
        {{"--chip", "DA13", "--jedec", "1000000"}, "--jedec"},
        {{"--chip", "DA13", "--rems", "10000"}, "--rems"},
    };
    TempDir tmp;
    // One byte more than the 0x10000 that the C210 holds, the smallest image that is too large.
    qeltest::write_file(tmp / "big.bin", std::string(0x10001, '\0'));
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);  // a create that opened it would wait for a writer
    fs::create_directory(tmp / "folder");
    // Each case is copied, since the loop below writes real paths over the placeholders. The
    // second pass finds them already replaced, and the paths stay valid because all cases share
    // one temporary folder.
    for (auto c : cases) {
        // A refusal must neither create the folder when it is absent nor leave anything in it when
        // it is there and empty.
        for (bool exists : {false, true}) {
            std::string dir = tmp / "board";
            // Clears what the pass before left, so that one failing case does not spoil the next;
            // an absent folder is no error here.
            fs::remove_all(dir);
            if (exists) fs::create_directory(dir);
            for (auto& a : c.args) {
                if (a == "BIG") a = tmp / "big.bin";
                if (a == "FIFO") a = tmp / "fifo";
                if (a == "FOLDER") a = tmp / "folder";
            }
            std::vector<std::string> args{"create", dir};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto r = run_tool("qelboard", args);
            EXPECT_EQ(r.status, 2) << c.says;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(qeltest::lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(fs::exists(dir), exists) << c.says;
            if (exists) {
                EXPECT_TRUE(fs::is_empty(dir)) << c.says;
            }
        }
    }
}

TEST(QelboardCreate, NonEmptyFolderIsRefusedAndKept) {
    TempDir tmp;
    std::string dir = qeltest::make_board(tmp, "DA13", {"--fill", "00"});
    std::string before = qeltest::read_file(dir + "/flash.bin");
    // The second create asks for another chip and leaves the fill at its default, so any
    // overwriting would show: 0x80000 bytes of 00 would turn into 0x10000 bytes of FF, and the id
    // into C210.
    auto r = run_tool("qelboard", {"create", dir, "--chip", "C210"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qelboard: " + dir + " is not empty\n");
    EXPECT_EQ(qeltest::read_file(dir + "/flash.bin"), before);
    EXPECT_EQ(qeltest::show_board(dir)["id"], "DA13");
}

// The folder on a line of its own, then why: a long path only makes its
// own line longer.
TEST(QelboardShow, MissingBoardIsSaidNamingIt) {
    TempDir tmp;
    auto r = run_tool("qelboard", {"show", tmp / "nothing"});
    // The command line itself is well formed, so the status is 1; 2 is what the usage refusals and
    // those of create give.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qelboard: no board in " + tmp / "nothing" + "\n(no such folder; qelboard create makes one)\n");
}

TEST(QelboardCommandLine, UsageRefusals) {
    // The first element spells out its type because the element type of the list cannot be deduced
    // from bare inner braces. It is also the run with no command at all, which is why the message
    // below checks for empty before taking args[0].
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"make"}, {"show"}, {"show", "a", "b"}, {"chips", "x"}, {"create"}}) {
        auto r = run_tool("qelboard", args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(qeltest::lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(QelboardCommandLine, HelpListsEveryOption) {
    auto r = run_tool("qelboard", {"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option : {"--window", "--fill", "--image", "--status", "--isp-busy", "--ibf", "--no-ec",
                               "--ec-reset", "--stuck-busy", "--wp", "--isp-control", "--reset-reg", "--jedec",
                               "--rems", "--lpc", "--hc", "--port92", "--bar0", "--bar1", "--no-usb",
                               "--hc-revision", "--bridge-class", "--no-bridge", "--ohci-id", "--slow",
                               "--first-die"}) {
        // The spaces around the name make it match as a whole word at an indent: without the last
        // one, --hc would be found inside --hc-revision even if its own entry were gone.
        EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
}

TEST(QelboardChips, ListsEveryModelOnce) {
    auto r = run_tool("qelboard", {"chips"});
    EXPECT_EQ(r.status, 0);
    auto rows = qeltest::lines(r.out);
    // Every line counts as a model, so the list has no heading, and a chip added to or taken from
    // the table changes this number.
    EXPECT_EQ(rows.size(), 48u);
    for (const char* row : {"DA13  W25X40         0x80000   4K    Winbond", "9D13  Pm25LV080",
                            "9D7F  Pm25LV080", "BFD9  SST39LF/VF016  0x200000  -     SST"}) {
        // The rows are matched with their column spacing, so a change of the layout fails here
        // too. Both Pm25LV080 models must appear, each under its own identifier.
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    }
}

}  // namespace
