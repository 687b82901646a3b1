// The boot stick's image (build/efi/qel-efi.img, as ./run package ships it)
// on OVMF under QEMU, attached as a removable USB stick and the machine's
// only drive: the firmware boots its launcher with no shell, QEL.CMD's
// commands run, QEL.LOG on the stick holds what the screen showed, and the
// machine powers itself off. With Secure Boot on, the stick signed with the
// firmware's test key runs, and the unsigned one is refused.
#include "boot_stick.h"
#include "eficheck_files.h"
#include "ovmf.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using qeltest::contains;
using qeltest::read_file;
using qeltest::TempDir;

constexpr char kHeader[] = "\r\n===== QELBOOT " QEL_VERSION ": the commands of QEL.CMD =====\r\n";
constexpr char kEnd[] = "Powering off.\r\n";

// A copy of the stick's image with the files of folder (a QEL.CMD among
// them) put onto it, as a user copies them to the stick.
fs::path stick_with(const TempDir& tmp, const std::string& name, const fs::path& folder) {
    fs::path image = tmp.path() / name;
    fs::copy_file(qeltest::program("efi/qel-efi.img"), image);
    std::string files;
    for (const auto& entry : fs::directory_iterator(folder)) files += " '" + entry.path().string() + "'";
    EXPECT_EQ(qeltest::mtools("mcopy -s -o -i '" + qeltest::stick_partition(image) + "'" + files + " ::/"), 0);
    return image;
}

// What the screen showed of the launcher: from its header to its power-off.
std::string launcher_screen(const std::string& console) {
    size_t from = console.find(kHeader), to = console.find(kEnd);
    if (from == std::string::npos || to == std::string::npos) return "";
    return console.substr(from, to + std::string(kEnd).size() - from);
}

// One boot runs four commands: EFICHECK sets the controllers, USBKEYS
// switches the keyboard off, EFICHECK's file services work on the stick
// with no shell, QELFLASH finds no EC and fails. At the launcher's last
// question the machine is read through the monitor; a key, and it is off.
TEST(EfiStick, BootsWithoutAShellRunsQelCmdAndKeepsTheScreenInTheLog) {
    QEL_REQUIRE_OVMF();
    TempDir tmp;
    fs::path files = tmp.path() / "files";
    eficheck::make_files_drive(files);
    qeltest::copy_efi_program("EFICHECK.EFI", files);
    qeltest::write_file((files / "QEL.CMD").string(),
                        std::string("# the test's commands\r\n") + qeltest::kSetMachine +
                            "\r\nUSBKEYS -d\r\nEFICHECK FILES\r\nQELFLASH /GETID\r\n");
    fs::path image = stick_with(tmp, "stick.img", files);
    qeltest::OvmfBoot boot(qeltest::Stick{image}, qeltest::kTwoOhci);
    ASSERT_TRUE(boot.wait_for("Press a key to power off"));
    uint32_t bar0 = qeltest::bar0_of(boot, 0x0A), bar1 = qeltest::bar0_of(boot, 0x0B);
    EXPECT_EQ(qeltest::read_state(boot, bar0, bar1),
              (qeltest::MachineState{qeltest::kHcDisabled, qeltest::kHcDisabled, qeltest::kPort92}));
    boot.press_enter();
    ASSERT_TRUE(boot.finish()) << "the machine powers itself off";

    EXPECT_FALSE(contains(boot.console(), "Shell>")) << "no shell was involved";
    fs::path after = qeltest::after_boot(image);
    const std::string log = read_file((after / "QEL.LOG").string());
    EXPECT_EQ(log, launcher_screen(boot.console())) << "QEL.LOG holds what the screen showed";
    for (const char* line : {"Secure Boot off\r\n", "<<< 1/4  exit status 0 (success), ",
                             "<<< 2/4  exit status 1 (the keyboard was disabled), ", "<<< 3/4  exit status 0 (success), ",
                             "<<< 4/4  exit status 1\r\n(a refused command line or a failed step), "})
        EXPECT_TRUE(contains(log, line)) << line << "\nin:\n" << log;
    EXPECT_EQ(qeltest::launcher_captured(log, 3, 4), qeltest::as_on_screen(eficheck::files_output()));
    eficheck::expect_files_left(after);
    // Each tool printed what the Linux build prints on a board made to match.
    TempDir board_dir;
    const std::string board = qeltest::matching_board(board_dir, bar0, bar1);
    auto usbkeys = qeltest::run_tool("usbkeys", {"-d"}, {{"QEL_BOARD", board}});
    EXPECT_EQ(qeltest::launcher_captured(log, 2, 4), qeltest::as_on_screen(usbkeys.out + usbkeys.err));
    auto qelflash = qeltest::run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board}});
    EXPECT_EQ(qeltest::without_build_stamp(qeltest::launcher_captured(log, 4, 4)),
              qeltest::without_build_stamp(qeltest::as_on_screen(qelflash.out + qelflash.err)));
}

// Secure Boot on, with the firmware's test key in its db: the stick signed
// with that key (tools/sign-efi-stick.sh) boots and runs its programs; the
// stick as shipped, unsigned, is refused before any code of it runs, and
// the firmware goes on to its next boot option.
TEST(EfiStick, SecureBootRunsTheSignedStickAndRefusesTheUnsigned) {
    QEL_REQUIRE_OVMF();
    if (!qeltest::secure_boot_installed())
        FAIL() << "OVMF's Secure Boot build, sbsign or openssl is missing (./run test installs them)";
    TempDir tmp;
    fs::path files = tmp.path() / "files";
    fs::create_directories(files);
    qeltest::write_file((files / "QEL.CMD").string(), "USBKEYS -e\r\nQELFLASH /GETID\r\n");
    fs::path signed_image = stick_with(tmp, "signed.img", files);
    qeltest::TestKey key = qeltest::snakeoil_key(tmp.path());
    auto sign = qeltest::run_command({QEL_SOURCE_DIR "/tools/sign-efi-stick.sh", key.key, key.cert, signed_image});
    ASSERT_EQ(sign.status, 0) << sign.out << sign.err;
    EXPECT_EQ(sign.out, "signed ::/QELFLASH.EFI\nsigned ::/USBKEYS.EFI\nsigned ::/EFI/BOOT/BOOTX64.EFI\n");
    {
        qeltest::OvmfBoot boot(qeltest::Stick{signed_image, true}, qeltest::kTwoOhci);
        ASSERT_TRUE(boot.wait_for("Secure Boot on\r\n"));
        ASSERT_TRUE(boot.wait_for("<<< 1/2  exit status 0 (the keyboard was enabled), "));
        ASSERT_TRUE(boot.wait_for("no EC answers at the window 0xFF2C\r\n"));
        ASSERT_TRUE(boot.wait_for("Press a key to power off"));
        boot.press_enter();
        ASSERT_TRUE(boot.finish());
        EXPECT_EQ(read_file((qeltest::after_boot(signed_image) / "QEL.LOG").string()), launcher_screen(boot.console()));
    }
    fs::path unsigned_image = stick_with(tmp, "unsigned.img", files);
    qeltest::OvmfBoot boot(qeltest::Stick{unsigned_image, true});
    ASSERT_TRUE(boot.wait_for("USB HARDDRIVE"));
    ASSERT_TRUE(boot.wait_for(": Access Denied\r\n")) << "the firmware refuses the unsigned launcher";
    EXPECT_FALSE(contains(boot.console(), "QELBOOT"));
}

}  // namespace
