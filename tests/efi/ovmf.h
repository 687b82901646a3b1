// Running the UEFI programs on real UEFI firmware for the tests: OVMF under
// QEMU (TCG, headless), booted into its built-in UEFI Shell, which runs
// startup.nsh from a FAT drive made with mtools, or booted from a USB stick
// with no shell involved, as the boot stick is. The serial console carries
// the screen; QMP (on a unix socket) reads the machine's registers and types
// keys. Every wait has a deadline, and the whole boot one too: a firmware or
// program that hangs fails the test, it never hangs the run.
#pragma once

#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace qeltest {

// The seconds one boot may take from start to power-off, and the seconds
// one wait for a text on the console may take.
constexpr int kBootSeconds = 240;
constexpr int kWaitSeconds = 120;

// Copies a program of build/efi (e.g. "QELFLASH.EFI") into dir.
void copy_efi_program(const std::string& name, const std::filesystem::path& dir);

// What the test gives the machine: its devices beyond the PC's own, as
// QEMU -device values ("pci-ohci,addr=0a.0"). A screen check needs a
// display ("VGA"): without one the firmware's console is the serial port
// alone.
struct Machine {
    std::vector<std::string> devices;
};

// The text a screen shows, read back from a picture of it: the firmware's
// console draws glyphs of 8 x 19 pixels on a grid centred on the display.
// The font is learned from a screen whose first rows show what
// EFICHECK.EFI GLYPHS prints (every printable character, each followed by a
// blank), and the grid is the text mode whose cells fit that screen.
class ScreenFont {
public:
    struct Picture {
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        bool ink(int x, int y) const;  // not the colour of the picture's corner
    };
    // False when no text mode's grid shows EFICHECK GLYPHS on the picture.
    bool learn(const Picture& glyphs);
    bool known() const { return !glyphs_.empty(); }
    // One string a row, its trailing blanks dropped; '?' for a cell the font
    // does not know.
    std::vector<std::string> rows(const Picture& screen) const;

private:
    std::string cell(const Picture& p, int row, int column) const;
    int columns_ = 0, rows_ = 0, left_ = 0, top_ = 0;
    std::map<std::string, char> glyphs_;
};

// A boot from a stick, its disk image attached as removable USB mass
// storage on an xHCI controller, the machine's only drive; the firmware
// boots \EFI\BOOT\BOOTX64.EFI from it. The image is used in place: what
// the boot writes stays in it. With secure_boot, the firmware is Debian's
// Secure Boot build with its test keys enrolled (PkKek-1-snakeoil), on a
// q35 machine with SMM, as Secure Boot needs.
struct Stick {
    std::filesystem::path image;
    bool secure_boot = false;
};

// One boot. The files of drive (folders too) go onto the FAT drive with
// startup.nsh made of the script's lines (written in UCS-2, so a line may
// hold characters beyond ASCII; the script goes to the drive and into the
// shell's current folder first). Or a boot of a stick.
class OvmfBoot {
public:
    OvmfBoot(const std::filesystem::path& drive, const std::vector<std::string>& script,
             const Machine& machine = {});
    explicit OvmfBoot(const Stick& stick, const Machine& machine = {});
    ~OvmfBoot();
    OvmfBoot(const OvmfBoot&) = delete;
    OvmfBoot& operator=(const OvmfBoot&) = delete;

    // Waits until text appears on the console after what the last wait
    // found; false (with the test failed) at the deadline, at the end, or
    // when the shell has left the script.
    bool wait_for(const std::string& text);
    // Types Enter on the serial console (answers the shell's "pause", or a
    // program's wait for a key).
    void press_enter();
    // An HMP command through QMP; its output.
    std::string monitor(const std::string& command);
    // A picture of the machine's display, through the monitor's screendump.
    ScreenFont::Picture screendump();
    // Waits until the machine powers off ("reset -s", or the program's
    // ResetSystem); then copies the drive's files, or those of the stick's
    // EFI system partition, into after_boot(drive or image).
    bool finish();
    const std::string& console() const { return console_; }

private:
    void start(const std::vector<std::string>& firmware, const std::vector<std::string>& drives, const Machine& machine);
    bool read_console(std::chrono::steady_clock::time_point until);
    std::string qmp_line();

    std::filesystem::path work_;
    std::filesystem::path drive_;
    std::filesystem::path image_;
    std::string files_;  // where mtools finds the files of image_
    int pid_ = -1;
    int serial_in_ = -1;
    int serial_out_ = -1;
    int qmp_ = -1;
    std::string console_;
    size_t seen_ = 0;
    size_t script_started_ = 0;  // where the console stood when the script began
    std::string qmp_buffer_;
    std::chrono::steady_clock::time_point deadline_;
};

// Where a boot leaves the files of its drive: the folder DRIVE.after.
std::filesystem::path after_boot(const std::filesystem::path& drive);

// Lines of a script that run command with standard output and standard
// error redirected to OUTn.TXT and ERRn.TXT in the drive's root as the tools
// print them (">a": one byte a character) and its %lasterror% written to
// STn.TXT.
std::vector<std::string> redirected(size_t n, const std::string& command);

struct EfiRun {
    std::string out;   // standard output, as redirected to a file
    std::string err;   // standard error, likewise
    int status = -1;   // %lasterror%; -1 when none was written
};

// What OUTn.TXT, ERRn.TXT and STn.TXT hold after the boot of drive.
EfiRun efi_run(const std::filesystem::path& drive, size_t n);

// Runs each command (redirected as above) in one boot; drive holds the
// programs and files they need.
std::vector<EfiRun> run_in_ovmf(const std::filesystem::path& drive, const std::vector<std::string>& commands,
                                const Machine& machine = {});

// The 32-bit value at a physical address, read through the monitor.
uint32_t read_physical(OvmfBoot& boot, uint32_t address);
// An 8-bit I/O port, read through the monitor.
uint32_t read_port(OvmfBoot& boot, uint32_t port);
// BAR0 of bus 0, device dev, as the firmware set it ("info pci"); 0 when none.
uint32_t bar0_of(OvmfBoot& boot, int device);

// The state a test reads through the monitor: HcControl of the controllers
// at devices 0x0A and 0x0B (0 where there is no OHCI) and port 0x92.
struct MachineState {
    uint32_t hc0 = 0, hc1 = 0, port92 = 0;
    bool operator==(const MachineState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const MachineState& s);
MachineState read_state(OvmfBoot& boot, uint32_t bar0, uint32_t bar1);

// HcControl as firmware leaves it (0) would hide a change of any bit but
// bit 2: EFICHECK sets the others first, and port 0x92 to a value the tool
// does not write itself, so that its restore shows.
inline constexpr char kSetMachine[] = "EFICHECK.EFI SET 63F 0A";
inline constexpr uint32_t kHcSet = 0x63F, kHcDisabled = 0x63B;
inline constexpr uint32_t kPort92 = 0x0A;

inline const Machine kTwoOhci = {{"pci-ohci,addr=0a.0", "pci-ohci,addr=0b.0"}};

// A board like QEMU's PC: the controllers' BARs as the firmware set them,
// HcControl and port 0x92 as EFICHECK set them, and nothing at device 7.
std::string matching_board(const TempDir& tmp, uint32_t bar0, uint32_t bar1, const std::vector<std::string>& more = {});

bool ovmf_installed();
// The Secure Boot build of OVMF with its test keys, and sbsign and openssl
// to sign with them.
bool secure_boot_installed();

// Debian's test key for OVMF's Secure Boot build, unlocked into a PEM file
// in dir, and its certificate: what tools/sign-efi-stick.sh takes. For
// tests only: everyone has that key.
struct TestKey {
    std::string key, cert;
};
TestKey snakeoil_key(const std::filesystem::path& dir);

// mtools on an image (an image file has no drive geometry to check).
int mtools(const std::string& command);
// mtools' name of the stick's EFI system partition in an image made by
// tools/make-efi-stick.sh (at 1 MiB): "IMAGE@@1048576".
std::string stick_partition(const std::filesystem::path& image);

}  // namespace qeltest

// First in a test that boots OVMF: ./run test installs QEMU, OVMF and mtools,
// so a missing one is a failure, not a skip.
#define QEL_REQUIRE_OVMF()                                                                 \
    do {                                                                                   \
        if (!qeltest::ovmf_installed())                                                    \
            FAIL() << "qemu-system-x86_64, OVMF or mtools is missing (./run test installs them)"; \
    } while (0)
