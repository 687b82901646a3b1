// The release packages as a user gets them: the Debian package unpacked into
// a scratch root and its programs run from there against a virtual board,
// lintian's verdict, and the boot folders' zip files. ./run package makes
// the packages and names their folder in QEL_PACKAGES; without it these
// tests have nothing to check.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

namespace fs = std::filesystem;
using qeltest::RunResult;
using qeltest::TempDir;

// Goes unchanged into the .deb and zip file names and is compared whole with the Version field, so
// a Debian revision such as "-1" added to either would fail here.
const std::string kVersion = QEL_VERSION;

std::string packages() {
    // getenv gives null for an unset variable, and a std::string must not be built from null;
    // unset and set-but-empty both come out as "".
    const char* dir = std::getenv("QEL_PACKAGES");
    return dir ? dir : "";
}

// A macro and not a function, because GTEST_SKIP returns from the function it is written in, which
// has to be the test itself. It comes first in each test: with an empty folder name, deb() would
// point into the file system's root.
#define QEL_NEEDS_PACKAGES()                                                                   \
    do {                                                                                       \
        if (packages().empty()) GTEST_SKIP() << "the packages are made and checked by ./run package"; \
    } while (0)

std::string deb() { return packages() + "/qel_" + kVersion + "_amd64.deb"; }

// The check is an EXPECT, so after a failing command the caller still gets the result and goes on.
// argv must hold at least the program's name, which the failure message reads.
RunResult must_run(const std::vector<std::string>& argv, const qeltest::Env& env = {}, const std::string& cwd = "") {
    RunResult r = qeltest::run_command(argv, env, cwd);
    EXPECT_EQ(r.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": " << r.out << r.err;
    return r;
}

// The regular files under root, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    // Folders are walked but not listed, so an empty one goes unnoticed. A missing root, as after
    // a failed unpack, throws and fails the test.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
    return files;
}

std::string field(const std::string& name) {
    RunResult r = must_run({"dpkg-deb", "--field", deb(), name});
    // Cuts the line end dpkg-deb prints: in "qel\n" the last other character is at 2, so 3
    // characters stay. For output that is empty or only newlines, npos + 1 wraps to 0 and the
    // result is "".
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
}

TEST(Package, DebControlFields) {
    QEL_NEEDS_PACKAGES();
    EXPECT_EQ(field("Package"), "qel");
    EXPECT_EQ(field("Version"), kVersion);
    EXPECT_EQ(field("Architecture"), "amd64");
    EXPECT_NE(field("Maintainer"), "");
    const std::string description = field("Description");
    // Continuation lines of a control field start with a space, so a newline followed by a space
    // is there only when text follows the one-line summary.
    EXPECT_TRUE(qeltest::contains(description, "\n ")) << "no long description: " << description;
    // From the libraries the programs link, as dpkg-shlibdeps found them:
    // qeldos needs the emulator's.
    const std::string depends = field("Depends");
    // Found as substrings, so version bounds and a longer package name that begins this way, such
    // as libunicorn2, match too.
    for (const char* library : {"libc6", "libstdc++6", "libunicorn"})
        EXPECT_TRUE(qeltest::contains(depends, library)) << depends;
}

// Exactly the files a user gets, no more: a test program or a header that
// an install rule let in shows up here.
TEST(Package, DebHoldsTheProgramsPagesBootFoldersAndDocs) {
    QEL_NEEDS_PACKAGES();
    TempDir tmp;
    must_run({"dpkg-deb", "-x", deb(), tmp / "root"});
    std::set<std::string> expected = {
        "usr/bin/qelflash", "usr/bin/usbkeys", "usr/bin/qelboard", "usr/bin/qeldos",
        "usr/share/man/man8/qelflash.8.gz", "usr/share/man/man8/usbkeys.8.gz",
        "usr/share/man/man1/qelboard.1.gz", "usr/share/man/man1/qeldos.1.gz",
        "usr/share/qel/dos/QELFLASH.COM", "usr/share/qel/dos/USBKEYS.COM", "usr/share/qel/dos/QELFLASH.TXT",
        "usr/share/doc/qel/README.md", "usr/share/doc/qel/copyright", "usr/share/doc/qel/changelog.gz",
    };
    if (QEL_PACKAGE_EFI)
        expected.insert({"usr/share/qel/efi/QELFLASH.EFI", "usr/share/qel/efi/USBKEYS.EFI",
                         "usr/share/qel/efi/QELBOOT.EFI", "usr/share/qel/efi/README.TXT",
                         "usr/share/qel/efi/QEL.CMD"});
    if (QEL_PACKAGE_QELEFI) expected.insert({"usr/bin/qelefi", "usr/share/man/man1/qelefi.1.gz"});
    EXPECT_EQ(files_under(tmp / "root"), expected);
    EXPECT_EQ(qeltest::read_file(tmp / "root/usr/share/doc/qel/copyright"), qeltest::read_file(QEL_COPYRIGHT))
        << "the package's copyright is not the MIT licence's";
    EXPECT_EQ(qeltest::read_file(tmp / "root/usr/share/qel/dos/QELFLASH.COM"),
              qeltest::read_file(qeltest::program("dos/QELFLASH.COM")));
}

std::string checksum_line(const std::string& image, size_t part_size) {
    // The sum runs over the whole part, and what the image does not cover counts as erased flash,
    // 0xFF a byte. For 0x4B000 bytes on a 0x80000 part that is 0x35000 * 0xFF = 0x34CB000. Even a
    // full part of 0xFF stays far below 32 bits.
    unsigned sum = 0xFFu * static_cast<unsigned>(part_size - image.size());
    // Taken as unsigned char: a plain char may be signed, and 0xFF would then subtract 1 where it
    // should add 255.
    for (unsigned char c : image) sum += c;
    char line[40];
    std::snprintf(line, sizeof line, "Flash CheckSum : 0x%X\r\n", sum);
    return line;
}

// The demo's main job with the installed programs: flash an image onto a
// fresh board, dump it back, checksum it with every build, switch the
// keyboard off and on.
TEST(Package, InstalledProgramsDriveAVirtualBoard) {
    QEL_NEEDS_PACKAGES();
    TempDir tmp;
    must_run({"dpkg-deb", "-x", deb(), tmp / "root"});
    const std::string bin = tmp / "root/usr/bin/", board = tmp / "board";
    const qeltest::Env env{{"QEL_BOARD", board}};
    must_run({bin + "qelboard", "create", board, "--chip", "W25X40"});

    std::string image(300 * 1024, '\0');
    // 7919 is odd, so each run of 256 bytes holds every value once, and i / 4096 shifts the
    // pattern by one per 4 KB block. The 75 blocks therefore all differ, and one written to
    // another's place shows in the dump.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919 + i / 4096) & 0xFF);
    qeltest::write_file(tmp / "ec.bin", image);
    must_run({bin + "qelflash", "/FLASH", "ec.bin"}, env, tmp.path());
    // The length is hexadecimal: 0x4B000 is 307200, the image's 300 * 1024 bytes. Change the two
    // together.
    must_run({bin + "qelflash", "/DUMP", "-V4B000", "back.bin"}, env, tmp.path());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two binary strings of 300 KB.
    EXPECT_TRUE(qeltest::read_file(tmp / "back.bin") == image) << "the dump differs from the image";

    // Each of the image's 1200 runs of 256 bytes adds 32640, 0x255A800 in all; with 0x34CB000 for
    // the erased rest the line reads 0x5A25800. It holds only while the board is fresh beyond the
    // image.
    const std::string sum = checksum_line(image, 0x80000);
    EXPECT_TRUE(qeltest::contains(must_run({bin + "qelflash", "/CHKSUM"}, env).out, sum));
    const std::string dos_program = tmp / "root/usr/share/qel/dos/QELFLASH.COM";
    EXPECT_TRUE(qeltest::contains(must_run({bin + "qeldos", dos_program, "/CHKSUM"}, env).out, sum));
    // Needs both the emulator and a program for it to run.
    if (QEL_PACKAGE_QELEFI && QEL_PACKAGE_EFI) {
        const std::string efi_program = tmp / "root/usr/share/qel/efi/QELFLASH.EFI";
        EXPECT_TRUE(qeltest::contains(must_run({bin + "qelefi", efi_program, "/CHKSUM"}, env).out, sum));
    }

    // Switching off is expected to end with status 1, so must_run, which demands 0, does not fit
    // here.
    EXPECT_EQ(qeltest::run_command({bin + "usbkeys", "-d"}, env).status, 1);
    // BB and BF differ only in bit 2 (0x04): clear after -d, set again after -e. The order
    // matters, since -e has to undo what -d left on the board.
    EXPECT_EQ(qeltest::show_board(board)["hc0"], "0x000000BB");
    EXPECT_EQ(qeltest::run_command({bin + "usbkeys", "-e"}, env).status, 0);
    EXPECT_EQ(qeltest::show_board(board)["hc0"], "0x000000BF");
}

TEST(Package, LintianFindsNoErrors) {
    QEL_NEEDS_PACKAGES();
    if (qeltest::run_shell("command -v lintian >/dev/null").status != 0)
        GTEST_SKIP() << "lintian is not installed (./run package installs it)";
    // Only lintian's errors change the status; warnings pass.
    RunResult r = qeltest::run_command({"lintian", "--fail-on", "error", deb()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A boot folder's zip: exactly its files, 8.3 names at the top, each the
// build's own.
void check_boot_zip(const std::string& zip, const std::map<std::string, std::string>& files) {
    TempDir tmp;
    // Reads every entry and checks its CRC before the names and contents are compared.
    must_run({"unzip", "-tq", zip});
    std::set<std::string> listed, expected;
    // One name a line. A folder entry would be listed as well and break the equality, which keeps
    // the zip flat.
    for (const auto& name : qeltest::lines(must_run({"unzip", "-Z1", zip}).out)) listed.insert(name);
    for (const auto& [name, source] : files) expected.insert(name);
    EXPECT_EQ(listed, expected) << zip;
    must_run({"unzip", "-q", zip, "-d", tmp / "folder"});
    for (const auto& [name, source] : files) {
        // For QELFLASH.COM the dot is at 8 and 12 - 8 - 1 = 3 characters follow, the longest name
        // that fits. Lower case is refused too.
        const size_t dot = name.find('.');
        EXPECT_TRUE(dot != std::string::npos && dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3 &&
                    name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.") == std::string::npos)
            << name << " is not an 8.3 name";
        EXPECT_TRUE(qeltest::read_file(tmp / ("folder/" + name)) == qeltest::read_file(source))
            << name << " in " << zip << " is not the build's";
    }
}

TEST(Package, DosZipIsTheBootFolder) {
    QEL_NEEDS_PACKAGES();
    check_boot_zip(packages() + "/qel-dos-" + kVersion + ".zip",
                   {{"QELFLASH.COM", qeltest::program("dos/QELFLASH.COM")},
                    {"USBKEYS.COM", qeltest::program("dos/USBKEYS.COM")},
                    {"QELFLASH.TXT", QEL_DOS_README}});
}

TEST(Package, EfiZipIsTheBootFolder) {
    QEL_NEEDS_PACKAGES();
    const std::string zip = packages() + "/qel-efi-" + kVersion + ".zip";
    if (!QEL_PACKAGE_EFI) {
        EXPECT_FALSE(fs::exists(zip)) << "a UEFI zip without UEFI programs in this build";
        GTEST_SKIP() << "the UEFI programs are not part of this build";
    }
    check_boot_zip(zip, {{"QELFLASH.EFI", qeltest::program("efi/QELFLASH.EFI")},
                         {"USBKEYS.EFI", qeltest::program("efi/USBKEYS.EFI")},
                         {"QELBOOT.EFI", qeltest::program("efi/QELBOOT.EFI")},
                         {"README.TXT", QEL_EFI_README}, {"QEL.CMD", QEL_EFI_CMD}});
}

// ---- the UEFI boot stick's image, read as a disk ----

const std::string kStickFat = "@@1048576";  // the EFI system partition starts at 1 MiB

std::string image() { return packages() + "/qel-efi-" + kVersion + ".img"; }

std::string sfdisk() { return fs::exists("/usr/sbin/sfdisk") ? "/usr/sbin/sfdisk" : "sfdisk"; }

RunResult mtools(const std::vector<std::string>& argv) {
    return must_run(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
}

// The stick's files as on the stick, copied out with mtools into folder.
std::map<std::string, std::string> stick_files(const std::string& img, const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& path : qeltest::lines(mtools({"mdir", "-i", img + kStickFat, "-/", "-b", "::"}).out)) {
        if (path.empty() || path.back() == '/') continue;
        const fs::path out = folder / path.substr(3);  // after "::/"
        fs::create_directories(out.parent_path());
        mtools({"mcopy", "-i", img + kStickFat, path, out.string()});
        files[path] = qeltest::read_file(out.string());
    }
    return files;
}

#define QEL_NEEDS_STICK()                                                                        \
    do {                                                                                         \
        QEL_NEEDS_PACKAGES();                                                                    \
        if (!QEL_PACKAGE_STICK) GTEST_SKIP() << "this build makes no boot stick's image";         \
    } while (0)

// A GPT disk of 8 MiB with one EFI system partition at 1 MiB, its FAT
// holding exactly the launcher as the removable media's boot program, the
// tools, README.TXT and a QEL.CMD that runs nothing, each the build's own.
TEST(Package, EfiStickIsAGptDiskWithTheBootFolder) {
    QEL_NEEDS_STICK();
    EXPECT_EQ(fs::file_size(image()), 8u << 20);
    const std::string table = must_run({sfdisk(), "--dump", image()}).out;
    EXPECT_TRUE(qeltest::contains(table, "label: gpt\n")) << table;
    EXPECT_TRUE(qeltest::contains(table, ": start=        2048, size=       14303, "
                                         "type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B,")) << table;
    EXPECT_FALSE(qeltest::contains(table, "img2 :")) << "one partition only:\n" << table;
    TempDir tmp;
    const std::map<std::string, std::string> expected = {
        {"::/EFI/BOOT/BOOTX64.EFI", qeltest::read_file(qeltest::program("efi/QELBOOT.EFI"))},
        {"::/QELFLASH.EFI", qeltest::read_file(qeltest::program("efi/QELFLASH.EFI"))},
        {"::/USBKEYS.EFI", qeltest::read_file(qeltest::program("efi/USBKEYS.EFI"))},
        {"::/README.TXT", qeltest::read_file(QEL_EFI_README)},
        {"::/QEL.CMD", qeltest::read_file(QEL_EFI_CMD)},
    };
    EXPECT_TRUE(stick_files(image(), tmp.path()) == expected) << "the stick's files are not the build's";
    for (const auto& line : qeltest::lines(qeltest::read_file(QEL_EFI_CMD)))
        EXPECT_TRUE(line == "\r" || line.empty() || line[0] == '#') << "QEL.CMD runs a command as shipped: " << line;
}

// The same files make the same bytes, whenever they are made.
TEST(Package, EfiStickIsMadeAgainByteForByte) {
    QEL_NEEDS_STICK();
    TempDir tmp;
    const std::string again = tmp / "again.img";
    must_run({QEL_SOURCE_DIR "/tools/make-efi-stick.sh", again, qeltest::program("efi/QELBOOT.EFI"),
              qeltest::program("efi/QELFLASH.EFI"), qeltest::program("efi/USBKEYS.EFI"), QEL_EFI_README, QEL_EFI_CMD},
             {{"SFDISK", sfdisk()}});
    EXPECT_TRUE(qeltest::read_file(again) == qeltest::read_file(image())) << "the image differs when made again";
}

// The stick's own launcher, with a QEL.CMD edited as a user does, under the
// installed qelefi: the commands run on a board and QEL.LOG holds what the
// screen showed.
TEST(Package, EfiStickRunsItsCommandsAndKeepsTheLog) {
    QEL_NEEDS_STICK();
    if (!QEL_PACKAGE_QELEFI) GTEST_SKIP() << "this build has no qelefi";
    TempDir tmp;
    must_run({"dpkg-deb", "-x", deb(), tmp / "root"});
    stick_files(image(), tmp.path() / "stick");
    qeltest::write_file(tmp / "stick/QEL.CMD", "QELFLASH /CHKSUM\r\nUSBKEYS -d\r\n");
    const std::string board = tmp / "board";
    must_run({tmp / "root/usr/bin/qelboard", "create", board, "--chip", "W25X40"});
    RunResult r = qeltest::run_command({tmp / "root/usr/bin/qelefi", "--boot-option", "--key", "x",
                                        tmp / "stick/EFI/BOOT/BOOTX64.EFI"},
                                       {{"QEL_BOARD", board}}, tmp / "stick");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(qeltest::contains(r.out, checksum_line("", 0x80000))) << r.out;
    EXPECT_TRUE(qeltest::contains(r.out, "  OK       line 2: USBKEYS -d\r\n")) << r.out;
    EXPECT_EQ(qeltest::read_file(tmp / "stick/QEL.LOG"), r.out);
    EXPECT_EQ(qeltest::show_board(board)["hc0"], "0x000000BB");
}

}  // namespace
