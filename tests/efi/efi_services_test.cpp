// The UEFI layer's services on real firmware, through EFICHECK.EFI in one
// OVMF boot: the formatter's cases against the C library, the console on a
// redirected file and on the screen, the shell's arguments, the file
// services, the clock.
#include "format_reference.h"
#include "ovmf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace format_cases;
using qeltest::read_file;
using qeltest::TempDir;
using qeltest::write_file;

std::vector<std::string> split_at(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
}

std::string pattern(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + seed);
    return bytes;
}

struct ArgsCase {
    std::string line;  // after "EFICHECK.EFI ARGS"
    std::vector<std::string> words;
};

std::string args_output(const std::vector<std::string>& words) {
    std::string out = "argc=" + std::to_string(words.size() + 2) + "\r\nargv0=FS0:\\EFICHECK.EFI\r\n[ARGS]\r\n";
    for (const auto& w : words) out += "[" + w + "]\r\n";
    return out + "end=null\r\n";
}

TEST(EfiServices, FormatterConsoleArgumentsFilesAndClockOnOvmf) {
    QEL_REQUIRE_OVMF();
    const ArgsCase args[] = {
        {"", {}},
        {" a \"b c\" d", {"a", "b c", "d"}},
        {" /FLASH -F1000 Kbc.Bin", {"/FLASH", "-F1000", "Kbc.Bin"}},
    };
    TempDir tmp;
    fs::path drive = tmp.path() / "drive";
    fs::create_directories(drive / "SUBDIR");
    fs::create_directories(drive / "SUB");
    qeltest::copy_efi_program("EFICHECK.EFI", drive);
    // Also as the drive's boot program, which the firmware starts as a boot
    // option before its shell: no shell, no arguments, back to the firmware.
    fs::create_directories(drive / "EFI" / "BOOT");
    fs::copy_file(drive / "EFICHECK.EFI", drive / "EFI" / "BOOT" / "BOOTX64.EFI");
    std::string image = pattern(20000, 0x33);
    uint32_t sum = 0;
    for (unsigned char b : image) sum += b;
    write_file((drive / "IMAGE.BIN").string(), image);
    write_file((drive / "DUMP.BIN").string(), "an earlier dump");
    write_file((drive / "KEEP.BIN").string(), "keep me");
    write_file((drive / "CLOSED.BIN").string(), "keep me too");
    write_file((drive / "GONE.BIN").string(), "remove me");
    write_file((drive / "PLAIN.BIN").string(), "a longer file than what replaces it");

    std::vector<std::string> commands = {"EFICHECK.EFI FORMAT", "EFICHECK.EFI CONSOLE", "EFICHECK.EFI FILES",
                                         "EFICHECK.EFI TIME", "EFICHECK.EFI ARGS \xCE\xA9"};
    for (const auto& a : args) commands.push_back("EFICHECK.EFI ARGS" + a.line);
    std::vector<std::string> script;
    for (size_t i = 0; i < commands.size(); ++i) {
        auto lines = qeltest::redirected(i, commands[i]);
        script.insert(script.end(), lines.begin(), lines.end());
    }
    script.push_back("echo QEL-SCREEN");
    script.push_back("EFICHECK.EFI CONSOLE");
    qeltest::OvmfBoot boot(drive, script);
    ASSERT_TRUE(boot.wait_for("QEL-SCREEN"));
    // A bare "\n" reaches a screen as "\r\n"; "\r\n" stays as it is.
    EXPECT_TRUE(boot.wait_for("|\r\nbare\r\nline\r\nend\r\n"));
    ASSERT_TRUE(boot.finish());
    size_t as_boot_option = boot.console().find("usage: EFICHECK FORMAT | CONSOLE | ARGS ... | FILES | TIME | SET HC P92\r\n");
    EXPECT_NE(as_boot_option, std::string::npos);
    EXPECT_LT(as_boot_option, boot.console().find("UEFI Interactive Shell")) << "started before the shell";
    std::vector<qeltest::EfiRun> runs;
    for (size_t i = 0; i < commands.size(); ++i) runs.push_back(qeltest::efi_run(drive, i));

    {
        SCOPED_TRACE("FORMAT");
        EXPECT_EQ(runs[0].status, 0);
        auto parts = split_at(runs[0].out, '\x01');
        ASSERT_EQ(parts.size(), 2 * std::size(kCases));
        for (size_t i = 0; i < std::size(kCases); ++i) {
            auto [text, length] = snprintf_case(kCases[i]);
            EXPECT_EQ(parts[2 * i], text) << "format \"" << kCases[i].format << "\"";
            EXPECT_EQ(parts[2 * i + 1], std::to_string(length)) << "format \"" << kCases[i].format << "\"";
        }
    }
    // A redirected file holds the bytes as printed, bare "\n" and all.
    EXPECT_EQ(runs[1].out, std::string(296, ' ') + "left|" + std::string(295, ' ') + "right|\r\nbare\nline\r\nend\n");

    char image_line[160];
    std::snprintf(image_line, sizeof image_line,
                  "image: size 20000, read 20000, sum %08X, seeks 0 0, close 0\r\n", sum);
    EXPECT_EQ(runs[2].out, std::string(image_line) +
                               "image: seek past 32 bits -1, position kept ok\r\n"
                               "dump: commit ok\r\n"
                               "keep: discarded ok, closed ok\r\n"
                               "beside: new ok, in a folder ok, from the root ok\r\n"
                               "refused: rb SUBDIR ok, rb MISSING.BIN ok, wb SUBDIR ok, replacing SUBDIR ok, "
                               "replacing in MISSING ok, remove SUBDIR ok, remove MISSING.BIN ok\r\n"
                               "remove GONE.BIN ok\r\n"
                               "plain: write ok\r\n"
                               "left: ok\r\n");
    EXPECT_EQ(runs[2].status, 0);
    fs::path after = qeltest::after_boot(drive);
    EXPECT_EQ(read_file((after / "DUMP.BIN").string()), pattern(10000, 1)) << "the committed dump replaced the old file";
    EXPECT_EQ(read_file((after / "NEW.BIN").string()), pattern(100, 5));
    EXPECT_EQ(read_file((after / "SUB" / "DEEP.BIN").string()), pattern(200, 6));
    EXPECT_EQ(read_file((after / "SUB" / "OTHER.BIN").string()), pattern(300, 7));
    EXPECT_EQ(read_file((after / "KEEP.BIN").string()), "keep me") << "a discarded dump leaves the old file";
    EXPECT_EQ(read_file((after / "CLOSED.BIN").string()), "keep me too") << "closed without commit is discarded";
    EXPECT_FALSE(fs::exists(after / "GONE.BIN"));
    EXPECT_EQ(read_file((after / "PLAIN.BIN").string()), "EFI\r\n") << "\"wb\" empties the file first";
    EXPECT_FALSE(fs::exists(after / "LEFT.BIN")) << "an uncommitted dump is discarded at exit";
    for (const auto& entry : fs::recursive_directory_iterator(after))
        EXPECT_NE(entry.path().filename().string().rfind("~QEL", 0), 0u) << "left behind: " << entry.path();

    EXPECT_EQ(runs[3].status, 0);
    EXPECT_EQ(runs[3].out.substr(0, runs[3].out.find("clock: 2 s")),
              "clock: monotonic ok\r\n"
              "delay: at least 60 ms ok\r\n"
              "time: in range ok\r\n");
    EXPECT_NE(runs[3].out.find("clock: 2 s of the real-time clock in 1000..4000 ms ok ("), std::string::npos)
        << runs[3].out;

    // An argument beyond ASCII is refused before the program's own code runs.
    EXPECT_EQ(runs[4].out, "");
    EXPECT_EQ(runs[4].err, "EFICHECK.EFI: argument 2 (?) is not ASCII: the tools take ASCII arguments only\n");
    EXPECT_EQ(runs[4].status, 1);
    for (size_t i = 0; i < std::size(args); ++i) {
        EXPECT_EQ(runs[5 + i].out, args_output(args[i].words)) << "line \"" << args[i].line << "\"";
        EXPECT_EQ(runs[5 + i].status, 0);
    }
}

}  // namespace
