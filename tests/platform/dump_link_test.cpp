// A dump through a symbolic link follows it only as the kernel's
// protected_symlinks rule would: another user's link in a sticky
// world-writable folder is refused before the EC is touched, unless it is
// the folder owner's. The links are made by another user (setpriv) in
// folders of the test's own, pointing at a file of the test's own.
#include "other_user.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qeltest;

// A folder with mode and owner, its link made by link_owner (the test
// itself or nobody) while the folder is open to both.
void make_folder_with_link(const std::string& folder, mode_t mode, uid_t owner, const std::string& target,
                           uid_t link_owner, const std::string& name = "backup.bin") {
    make_folder(folder, mode, owner, [&] {
        if (link_owner == geteuid())
            fs::create_symlink(target, folder + "/" + name);
        else
            as_nobody("ln -s " + target + " " + folder + "/" + name);
    });
}

TEST(DumpThroughALink, AnotherUsersLinkInAStickySharedFolderIsRefusedBeforeTheEc) {
    QEL_NEEDS_ANOTHER_USER();
    const uid_t me = geteuid();
    const struct {
        const char* what;
        mode_t mode;
        uid_t folder_owner, link_owner;
        bool followed;
    } cases[] = {
        {"nobody's link in my sticky shared folder", 01777, me, kNobody, false},
        {"my own link there", 01777, me, me, true},
        {"the folder owner's link", 01777, kNobody, kNobody, true},
        {"a shared folder that is not sticky", 0777, me, kNobody, true},
        {"a sticky folder that is not world-writable", 01775, me, kNobody, true},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        chmod(tmp.path().c_str(), 0755);
        const std::string board = make_board(tmp, "DA13", {"--fill", "5A"});
        fs::create_directory(tmp / "mine");
        const std::string target = tmp / "mine/important";
        write_file(target, "important");
        chmod(target.c_str(), 0600);
        const std::string shared = tmp / "shared", link = shared + "/backup.bin";
        make_folder_with_link(shared, c.mode, c.folder_owner, target, c.link_owner);

        const std::string trace = tmp / "trace.txt";
        RunResult r = run_tool("qelflash", {"/DUMP", "-V1000", link}, {{"QEL_BOARD", board}, {"QEL_TRACE", trace}});
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(names_in(tmp / "mine"), std::vector<std::string>{"important"}) << c.what;
        EXPECT_EQ(names_in(shared), std::vector<std::string>{"backup.bin"}) << c.what;
        if (c.followed) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.out << r.err;
            EXPECT_EQ(read_file(target), std::string(0x1000, '\x5A')) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(contains(r.out, "Create File : " + link + " => Failed !!!\r\n")) << r.out;
        EXPECT_EQ(r.err, "qelflash: " + link + " is another user's symbolic link (uid 65534)\nin the sticky "
                         "world-writable folder " + shared + "; it is not followed\n");
        EXPECT_EQ(read_file(target), "important") << c.what;
        EXPECT_EQ(read_file(trace), "") << "the EC was not touched";
        EXPECT_EQ(show_board(board)["accesses"], "0");
    }
}

// Every link on the way is held to the rule, not only the name given.
TEST(DumpThroughALink, ALinkFurtherAlongTheChainIsHeldToTheRuleToo) {
    QEL_NEEDS_ANOTHER_USER();
    TempDir tmp;
    chmod(tmp.path().c_str(), 0755);
    const std::string board = make_board(tmp, "DA13");
    const std::string target = tmp / "important";
    write_file(target, "important");
    const std::string shared = tmp / "shared";
    make_folder_with_link(shared, 01777, geteuid(), target, kNobody);
    fs::create_symlink(shared + "/backup.bin", tmp / "mine.bin");

    RunResult r = run_tool("qelflash", {"/DUMP", "-V1000", tmp / "mine.bin"}, {{"QEL_BOARD", board}});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "Create File : " + tmp / "mine.bin" + " => Failed !!!\r\n")) << r.out;
    EXPECT_TRUE(contains(r.err, shared + "/backup.bin is another user's symbolic link")) << r.err;
    EXPECT_EQ(read_file(target), "important");
}

// A link to a folder on the way is held to the rule as one at the end: a
// dump through it would replace a file in that folder, or make one there.
TEST(DumpThroughALink, AnotherUsersLinkToAFolderOnTheWayIsRefused) {
    QEL_NEEDS_ANOTHER_USER();
    for (uid_t link_owner : {kNobody, geteuid()}) {
        const bool followed = link_owner != kNobody;
        for (const char* leaf : {"passwd", "new.bin"}) {
            TempDir tmp;
            chmod(tmp.path().c_str(), 0755);
            const std::string board = make_board(tmp, "DA13", {"--fill", "5A"});
            const std::string victim = tmp / "victim";
            fs::create_directory(victim);
            write_file(victim + "/passwd", "root:x:0:0");
            const std::string shared = tmp / "shared", through = shared + "/evil/" + leaf;
            make_folder_with_link(shared, 01777, geteuid(), victim, link_owner, "evil");

            RunResult r = run_tool("qelflash", {"/DUMP", "-V1000", through}, {{"QEL_BOARD", board}});
            const std::string what = std::string(leaf) + (followed ? " through my link" : " through nobody's");
            if (followed) {
                EXPECT_EQ(r.status, 0) << what << ": " << r.out << r.err;
                EXPECT_EQ(read_file(victim + "/" + leaf), std::string(0x1000, '\x5A')) << what;
                continue;
            }
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_TRUE(contains(r.out, "Create File : " + through + " => Failed !!!\r\n")) << r.out;
            EXPECT_EQ(r.err, "qelflash: " + shared + "/evil is another user's symbolic link (uid 65534)\nin the sticky "
                             "world-writable folder " + shared + "; it is not followed\n");
            EXPECT_EQ(names_in(victim), std::vector<std::string>{"passwd"}) << what;
            EXPECT_EQ(read_file(victim + "/passwd"), "root:x:0:0") << what;
            EXPECT_EQ(show_board(board)["accesses"], "0") << what << ": the EC was not touched";
        }
    }
}

}  // namespace
