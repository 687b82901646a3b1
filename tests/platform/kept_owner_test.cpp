// A file of kept flash bytes is taken only when nobody but the user running
// the tool could have written it: another user's file in a shared folder
// (planted in /tmp, left on a stick), one others may write, or a link, is
// refused in one line with nothing erased, and left as it is. Each planted
// file is a good one for the run, so that only who could have written it
// decides; nobody (setpriv) makes the files in folders of the test's own.
#include "other_user.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qeltest;

TEST(KeptFileOwner, OnlyAFileNobodyElseCouldHaveWrittenIsTaken) {
    QEL_NEEDS_ANOTHER_USER();
    struct Case {
        const char* what;
        mode_t folder_mode;
        bool by_nobody;
        mode_t file_mode;
        bool as_link;
        const char* why;  // after "qelflash: ST/K0000800.BIN"; nullptr: the bytes are taken
    } cases[] = {
        {"nobody's file in a sticky shared folder", 01777, true, 0600, false,
         " is another user's file (uid 65534)\nin the sticky world-writable folder ST"},
        {"nobody's file in a folder open to all", 0777, true, 0600, false, " is another user's file (uid 65534)"},
        {"my file that others may write", 01777, false, 0666, false, " can be written by other users (mode 0666)"},
        {"a link to my file", 01777, false, 0600, true, " is a symbolic link"},
        {"my own file", 01777, false, 0600, false, nullptr},
    };
    std::string flash = pattern(0x80000, 60);
    std::fill(flash.begin(), flash.begin() + 0x1000, '\xFF');  // as a stopped run's erase left it
    const std::string zeros(0x800, '\0');
    const std::string planted = kept_file(0xDA13, 'F', 0, 0x800, 0x1000, {{0x800, zeros}});
    for (const auto& c : cases) {
        TempDir tmp;
        chmod(tmp.path().c_str(), 0755);
        write_file(tmp / "initial.bin", flash);
        const std::string board = make_board(tmp, "DA13", {"--image", tmp / "initial.bin"});
        write_file(tmp / "planted.bin", planted);
        chmod((tmp / "planted.bin").c_str(), 0644);
        const std::string st = tmp / "st", kept = st + "/K0000800.BIN";
        make_folder(st, c.folder_mode, geteuid(), [&] {
            write_file(st + "/img.bin", pattern(0x800, 61));
            if (c.by_nobody) {
                as_nobody("cat " + tmp / "planted.bin" + " > " + kept + " && chmod 600 " + kept);
            } else if (c.as_link) {
                write_file(tmp / "mine.bin", planted);
                chmod((tmp / "mine.bin").c_str(), 0600);
                fs::create_symlink(tmp / "mine.bin", kept);
            } else {
                write_file(kept, planted);
                chmod(kept.c_str(), c.file_mode);
            }
        });

        RunResult r = run_tool("qelflash", {"/FLASH", "-V800", st + "/img.bin"}, {{"QEL_BOARD", board}});
        const std::string now = read_file(board + "/flash.bin");
        if (!c.why) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err;
            EXPECT_TRUE(now.substr(0x800, 0x800) == zeros) << c.what << ": the kept bytes written back";
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        std::string why = c.why;
        if (why.ends_with(" ST")) why.replace(why.size() - 2, 2, st);
        EXPECT_EQ(r.err, "qelflash: " + kept + why + ";\nit is not taken, and is left as it is\n") << c.what;
        EXPECT_TRUE(contains(r.out, kept + " cannot be taken as kept bytes:\r\nmove it away; nothing was erased !!!\r\n"))
            << c.what << "\n" << r.out;
        EXPECT_TRUE(now == flash) << c.what << ": nothing erased";
        EXPECT_TRUE(read_file(kept) == planted) << c.what << ": left as it is";
        EXPECT_EQ(show_board(board)["ec_reset"], "0") << c.what;
    }
}

}  // namespace
