// Programs started with standard input, output or error closed. The first
// file a run opens would take the closed number, and the console text would
// go into it: the dump, the board's flash, state or lock, the trace. Each
// run here must leave exactly what the same run leaves with all three open.
// On the DOS build the program runs under qeldos, which is such a Linux
// process itself.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace qeltest;

struct Leaves {
    int status = -1;
    std::string dump, trace, flash, lock;
    std::vector<std::string> board_files;
    std::map<std::string, std::string> state;  // qelboard show
};

std::string image() {
    std::string bytes(0x10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 251 + 1);
    return bytes;
}

// One run on a fresh board with image, through the shell so that the
// redirections close what they name.
Leaves run_closed(const std::string& tool, const std::string& args, const std::string& redirections) {
    TempDir tmp;
    write_file(tmp / "image.bin", image());
    const std::string board = make_board(tmp, "C210", {"--image", tmp / "image.bin"});
    const std::string trace = tmp / "trace.txt";
    RunResult r = run_shell("cd '" + tmp.path().string() + "' && exec " + tool_command(tool) + " " + args + " " +
                                redirections,
                            {{"QEL_BOARD", board}, {"QEL_TRACE", trace}});
    return {r.status, read_file(tmp / "y.bin"), read_file(trace), read_file(board + "/flash.bin"),
            read_file(board + "/lock"), names_in(board), show_board(board)};
}

TEST(StandardHandles, AClosedConsoleTakesNoFileOfTheRun) {
    const struct {
        const char* tool;
        const char* args;
    } runs[] = {{"qelflash", "/DUMP y.bin"}, {"qelflash", "/GETID"}, {"usbkeys", "-e"}};
    const char* const closings[] = {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"};
    const std::vector<std::string> board_files = {"flash.bin", "lock", "state.bin"};
    for (const auto& run : runs) {
        const Leaves open = run_closed(run.tool, run.args, "");
        ASSERT_EQ(open.status, 0) << run.tool << " " << run.args;
        ASSERT_NE(open.trace, "");
        for (const char* closing : closings) {
            const std::string what = std::string(run.tool) + " " + run.args + " " + closing;
            const Leaves closed = run_closed(run.tool, run.args, closing);
            EXPECT_EQ(closed.status, 0) << what;
            EXPECT_EQ(closed.dump.size(), open.dump.size()) << what;
            EXPECT_TRUE(closed.dump == open.dump) << what << ": the dump holds the flash, byte for byte";
            EXPECT_TRUE(closed.flash == image()) << what;
            EXPECT_EQ(closed.lock, "") << what;
            EXPECT_EQ(closed.board_files, board_files) << what;
            EXPECT_EQ(closed.trace, open.trace) << what;
            EXPECT_EQ(closed.state, open.state) << what;
        }
    }
    EXPECT_TRUE(run_closed("qelflash", "/DUMP y.bin", "").dump == image());
}

}  // namespace
