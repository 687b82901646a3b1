// The UEFI layer's services on real firmware, through EFICHECK.EFI in one
// OVMF boot: the formatter's cases against the C library, the console on a
// redirected file and on the screen, the shell's arguments, the file
// services, the clock.
#include "eficheck_files.h"
#include "format_reference.h"
#include "ovmf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace format_cases;
using qeltest::TempDir;

std::vector<std::string> split_at(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    return parts;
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
    eficheck::make_files_drive(drive);
    qeltest::copy_efi_program("EFICHECK.EFI", drive);
    // Also as the drive's boot program, which the firmware starts as a boot
    // option before its shell: no shell, no arguments, back to the firmware.
    fs::create_directories(drive / "EFI" / "BOOT");
    fs::copy_file(drive / "EFICHECK.EFI", drive / "EFI" / "BOOT" / "BOOTX64.EFI");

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
    size_t as_boot_option = boot.console().find("usage: EFICHECK FORMAT | CONSOLE | ARGS ... | FILES | TIME | GLYPHS | SET HC P92\r\n");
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

    EXPECT_EQ(runs[2].out, eficheck::files_output());
    EXPECT_EQ(runs[2].status, 0);
    eficheck::expect_files_left(qeltest::after_boot(drive));

    EXPECT_EQ(runs[3].status, 0);
    EXPECT_EQ(runs[3].out.substr(0, runs[3].out.find("clock: 2 s")),
              "clock: monotonic ok\r\n"
              "delay: at least 60 ms ok\r\n"
              "time: in range ok\r\n");
    EXPECT_NE(runs[3].out.find("clock: 2 s of the real-time clock in 1000..4000 ms ok ("), std::string::npos)
        << runs[3].out;

    // An argument beyond ASCII is refused before the program's own code runs.
    EXPECT_EQ(runs[4].out, "");
    EXPECT_EQ(runs[4].err, "EFICHECK.EFI: argument 2 (?) is not ASCII:\nthe tools take ASCII arguments only\n");
    EXPECT_EQ(runs[4].status, 1);
    for (size_t i = 0; i < std::size(args); ++i) {
        EXPECT_EQ(runs[5 + i].out, args_output(args[i].words)) << "line \"" << args[i].line << "\"";
        EXPECT_EQ(runs[5 + i].status, 0);
    }
}

}  // namespace
