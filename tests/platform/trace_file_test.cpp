// What QEL_TRACE may name. The trace is appended to, so it takes the rules
// of a dump and of the kernel's protected_regular rule: no other user's
// link on the way or at the end in a sticky world-writable folder, never
// another user's file there, and only a regular file, a terminal or a
// device like /dev/null; anything else is refused in one line before the EC
// is touched, and a FIFO never holds the run. The links and files of
// another user are made by nobody (setpriv) in folders of the test's own.
#include "other_user.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qeltest;

// Whether a trace went into the file: what it held, then the run's lines.
bool appended(const std::string& path, const std::string& before) {
    const std::string now = read_file(path);
    return now.size() > before.size() && now.compare(0, before.size(), before) == 0 && now.ends_with("\n");
}

TEST(TraceFile, NoOtherUsersLinkOnTheWayNorTheirFileInAStickyFolder) {
    QEL_NEEDS_ANOTHER_USER();
    const uid_t me = geteuid();
    struct Case {
        const char* what;
        uid_t folder_owner;
        const char* nobody_makes;  // run as nobody in the shared folder
        const char* trace;         // in the shared folder
        const char* refusal;       // the lines after "trace file TRACE (QEL_TRACE)"; nullptr: appended to
        const char* written;       // the file the trace goes into, or stays out of
    } cases[] = {
        {"nobody's link to my file", me, "ln -s ../mine/trace.txt t.txt", "t.txt",
         "is not opened:\nSHARED/t.txt is another user's symbolic link (uid 65534)\n"
         "in the sticky world-writable folder SHARED; it is not followed",
         "mine/trace.txt"},
        {"nobody's link to my folder on the way", me, "ln -s ../mine evil", "evil/trace.txt",
         "is not opened:\nSHARED/evil is another user's symbolic link (uid 65534)\n"
         "in the sticky world-writable folder SHARED; it is not followed",
         "mine/trace.txt"},
        {"nobody's file", me, "echo old > t.txt; chmod 666 t.txt", "t.txt",
         "is another user's file (uid 65534)\nin the sticky world-writable folder SHARED", "shared/t.txt"},
        {"the folder owner's file", kNobody, "echo old > t.txt; chmod 666 t.txt", "t.txt", nullptr, "shared/t.txt"},
        {"the folder owner's link to my file", kNobody, "ln -s ../mine/trace.txt t.txt", "t.txt", nullptr,
         "mine/trace.txt"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        chmod(tmp.path().c_str(), 0755);
        const std::string board = make_board(tmp, "DA13");
        fs::create_directory(tmp / "mine");
        write_file(tmp / "mine/trace.txt", "old\n");
        const std::string shared = tmp / "shared";
        make_folder(shared, 01777, c.folder_owner, [&] { as_nobody("cd " + shared + " && " + c.nobody_makes); });
        const std::string written = tmp / c.written, before = read_file(written);

        const std::string trace = shared + "/" + c.trace;
        RunResult r = run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board}, {"QEL_TRACE", trace}});
        if (!c.refusal) {
            EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
            EXPECT_TRUE(appended(written, before)) << c.what;
            continue;
        }
        std::string why = c.refusal;
        for (std::string::size_type at; (at = why.find("SHARED")) != std::string::npos;) why.replace(at, 6, shared);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "qelflash: trace file " + trace + " (QEL_TRACE)\n" + why + "\n") << c.what;
        EXPECT_EQ(read_file(written), before) << c.what;
        EXPECT_EQ(show_board(board)["accesses"], "0") << c.what << ": the EC was not touched";
    }
}

// A FIFO is refused at once, with a reader or without one (which would
// hold an open for writing for ever), and so is a signal's run; a terminal
// and /dev/null take the trace. The bound only tells an end from a hang.
TEST(TraceFile, AFifoNeverHoldsTheRun) {
    TempDir tmp;
    const std::string board = make_board(tmp, "DA13");
    const std::string fifo = tmp / "trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (int sig : {0, SIGINT, SIGTERM}) {
        for (bool reader : {false, true}) {
            const std::string what = std::string(reader ? "a reader" : "no reader") + ", signal " + std::to_string(sig);
            int read_end = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            std::vector<std::string> argv{program("qelflash"), "/GETID"};
            std::vector<std::string> env = tool_environment({{"QEL_BOARD", board}, {"QEL_TRACE", fifo}});
            std::vector<char*> c_argv = exec_array(argv), c_env = exec_array(env);
            const auto started = std::chrono::steady_clock::now();
            pid_t pid = fork();
            if (pid == 0) {
                int null_fd = ::open("/dev/null", O_RDWR);
                dup2(null_fd, 0);
                dup2(null_fd, 1);
                dup2(null_fd, 2);
                execve(c_argv[0], c_argv.data(), c_env.data());
                _exit(127);
            }
            if (sig) {
                // Once the run holds its signals: the moment an old open of
                // the FIFO would have waited there, deaf to them.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(pid, sig);
            }
            int status = 0;
            bool ended = false;
            while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
                   std::chrono::steady_clock::now() - started < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!ended) {
                ::kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
            EXPECT_TRUE(ended) << what << ": the run was held";
            const int code = exit_status(status);
            EXPECT_TRUE(code == 1 || (sig && code == 128 + sig)) << what << ": status " << code;
            if (read_end >= 0) ::close(read_end);
        }
    }
    RunResult r = run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board}, {"QEL_TRACE", fifo}});
    EXPECT_EQ(r.err, "qelflash: trace file " + fifo + " (QEL_TRACE)\nis not a regular file\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(show_board(board)["accesses"], "0") << "the EC was not touched";

    RunResult null_trace = run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board}, {"QEL_TRACE", "/dev/null"}});
    EXPECT_EQ(null_trace.status, 0) << null_trace.err;
}

// A device that is neither a terminal nor one that takes anything: a node
// of the test's own for /dev/urandom, which would take the trace as entropy.
TEST(TraceFile, AnyOtherDeviceIsRefusedBeforeItIsOpened) {
    TempDir tmp;
    const std::string board = make_board(tmp, "DA13");
    const std::string node = tmp / "random";
    if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 9)) != 0) GTEST_SKIP() << "cannot make a device node here";
    RunResult r = run_tool("qelflash", {"/GETID"}, {{"QEL_BOARD", board}, {"QEL_TRACE", node}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qelflash: trace file " + node + " (QEL_TRACE)\nis a device that is neither a terminal nor /dev/null\n");
    EXPECT_EQ(show_board(board)["accesses"], "0");
}

}  // namespace
