// The DOS layer's services on DOS, through DOSCHECK.COM in DOSBox: the
// formatter's table of cases against the C library, the console past its
// buffer, the command-tail split, the file services, the clock, Ctrl-C and
// flat memory.
#include "dosbox.h"
#include "format_reference.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace format_cases;
using qeltest::read_file;
using qeltest::TempDir;
using qeltest::write_file;

// Only pieces closed by a NUL are returned: "ab\0" "2\0" gives {"ab", "2"}, and anything after the
// last NUL is dropped. Empty pieces are kept, so a format that prints nothing still holds its
// place in the pairs.
std::vector<std::string> split_at_nul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

struct TailCase {
    // Joined to "DOSCHECK ARGS" with nothing between, so a tail that has words must bring its own
    // leading blank.
    std::string tail;
    std::vector<std::string> words;
};

// The 2 added to argc stands for argv[0] and the word ARGS itself: the words a, b c and d give
// argc=5. The path in argv0 follows from the test folder being mounted as drive C:.
std::string args_output(const std::vector<std::string>& words) {
    std::string out = "argc=" + std::to_string(words.size() + 2) + "\r\nargv0=C:\\DOSCHECK.COM\r\n[ARGS]\r\n";
    for (const auto& w : words) out += "[" + w + "]\r\n";
    return out + "end=null\r\n";
}

TEST(DosServices, FormatterConsoleAndCommandTailOnDos) {
    QEL_REQUIRE_DOSBOX();
    // An unclosed quote would take the batch line's redirection with it: the
    // host test has that case.
    std::vector<std::string> many(40, "x");
    // Forty times " x" is 80 characters, 85 with " ARGS" before them, which still fits the 126
    // characters a DOS command tail can hold.
    std::string many_tail;
    for (const auto& w : many) many_tail += " " + w;
    const TailCase tails[] = {
        {"", {}},
        {" a \"b c\" d", {"a", "b c", "d"}},
        {"    lead    trail   ", {"lead", "trail"}},
        {" \"\" x", {"", "x"}},
        {" ab\"c d\"e", {"abc de"}},
        {" /FLASH -F1000 Kbc.Bin", {"/FLASH", "-F1000", "Kbc.Bin"}},
        {many_tail, many},
    };
    TempDir tmp;
    qeltest::copy_dos_program("DOSCHECK.COM", tmp.path());
    // These two take runs 0 and 1, so the run of tail i is 2 + i below; a command added here
    // shifts that offset.
    std::vector<std::string> commands = {"DOSCHECK FORMAT", "DOSCHECK CONSOLE"};
    for (const auto& t : tails) commands.push_back("DOSCHECK ARGS" + t.tail);
    auto runs = qeltest::run_in_dosbox(tmp.path(), commands);

    EXPECT_EQ(runs[0].status, 0);
    auto parts = split_at_nul(runs[0].out);
    // Each case prints two pieces, its text at 2 * i and its length in decimal at 2 * i + 1. A
    // wrong count must stop the test here, since the loop indexes parts unchecked.
    ASSERT_EQ(parts.size(), 2 * std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        auto [text, length] = snprintf_case(kCases[i]);
        EXPECT_EQ(parts[2 * i], text) << "format \"" << kCases[i].format << "\"";
        EXPECT_EQ(parts[2 * i + 1], std::to_string(length)) << "format \"" << kCases[i].format << "\"";
    }
    // Each %300s pads on the left: 296 blanks and "left", 295 and "right", 604 characters with the
    // bars and the line end.
    EXPECT_EQ(runs[1].out, std::string(296, ' ') + "left|" + std::string(295, ' ') + "right|\r\n");
    for (size_t i = 0; i < std::size(tails); ++i) {
        EXPECT_EQ(runs[2 + i].out, args_output(tails[i].words)) << "tail \"" << tails[i].tail << "\"";
        EXPECT_EQ(runs[2 + i].status, 0);
    }
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // The cast keeps the low 8 bits. As 7 is odd, every run of 256 bytes holds each value once;
    // seed 1 starts 01 08 0F.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + seed);
    return bytes;
}

TEST(DosServices, FilesClockInterruptsAndFlatMemoryOnDos) {
    QEL_REQUIRE_DOSBOX();
    TempDir tmp;
    qeltest::copy_dos_program("DOSCHECK.COM", tmp.path());
    std::string image = pattern(20000, 0x33);
    uint32_t sum = 0;
    // Read as unsigned char, so that bytes from 80 up add 128 to 255 instead of a negative number.
    for (unsigned char b : image) sum += b;
    write_file(tmp / "IMAGE.BIN", image);
    // The files that exist beforehand show whether a dump replaced or kept them. MISSING.BIN is
    // not made, because its refusal is one of the checks.
    write_file(tmp / "DUMP.BIN", "an earlier dump");
    write_file(tmp / "KEEP.BIN", "keep me");
    write_file(tmp / "CLOSED.BIN", "keep me too");
    write_file(tmp / "GONE.BIN", "remove me");
    std::filesystem::create_directory(tmp / "SUBDIR");
    // VECTORS runs on both sides of TIME in one DOS session, so runs 1 and 3 can be compared.
    auto runs = qeltest::run_in_dosbox(
        tmp.path(), {"DOSCHECK FILES", "DOSCHECK VECTORS", "DOSCHECK TIME", "DOSCHECK VECTORS"});

    char image_line[128];
    std::snprintf(image_line, sizeof image_line,
                  "image: size 20000, read 20000, sum %08X, seeks 0 0, close 0\r\n", sum);
    EXPECT_EQ(runs[0].out, std::string(image_line) +
                               "dump: commit ok\r\n"
                               "keep: discarded ok, closed ok\r\n"
                               "refused: rb NUL ok, rb SUBDIR ok, rb MISSING.BIN ok, replacing NUL ok, "
                               "replacing SUBDIR ok, remove SUBDIR ok\r\n"
                               "remove GONE.BIN ok\r\n"
                               "plain: write ok\r\n"
                               "left: ok\r\n");
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(read_file(tmp / "DUMP.BIN"), pattern(10000, 1)) << "the committed dump replaced the old file";
    EXPECT_EQ(read_file(tmp / "KEEP.BIN"), "keep me") << "a discarded dump leaves the old file";
    EXPECT_EQ(read_file(tmp / "CLOSED.BIN"), "keep me too") << "closed without commit is discarded";
    EXPECT_FALSE(std::filesystem::exists(tmp / "GONE.BIN"));
    EXPECT_EQ(read_file(tmp / "PLAIN.BIN"), "DOS\r\n") << "closed by the exit, bytes as written";
    EXPECT_FALSE(std::filesystem::exists(tmp / "LEFT.BIN")) << "an uncommitted dump is discarded at exit";
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
        // rfind with position 0 gives 0 only for a name that starts with ~QEL.
        EXPECT_NE(entry.path().filename().string().rfind("~QEL", 0), 0u) << "left behind: " << entry.path();
    }

    EXPECT_EQ(runs[2].out,
              "clock: monotonic ok\r\n"
              "delay: at least 60 ms ok\r\n"
              "time: in range ok\r\n"
              "ctrl-c: noted ok\r\n"
              "flat: 12345678 9ABCDEF0\r\n");
    EXPECT_EQ(runs[2].status, 0);
    // The run that took the vectors put them back (INT 1Bh above all, which
    // DOS itself does not restore at exit).
    EXPECT_EQ(runs[1].out.size(), 37u) << runs[1].out;
    // Equal outputs prove something only because the length was checked first: two empty ones
    // would match as well.
    EXPECT_EQ(runs[3].out, runs[1].out);
}

}  // namespace
