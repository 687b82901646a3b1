// What people type and read by habit: every line names the program that
// prints it.
#include "tool_run.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace {

// The platform's own lines (a board that cannot be opened here) begin with
// the name of the program that prints them: the tool on Linux, the runner
// that serves the board to a DOS or UEFI program.
TEST(ProgramNames, ThePlatformsLinesNameTheProgram) {
    const struct {
        const char* tool;
        std::vector<std::string> args;
    } cases[] = {{"qelflash", {"/GETID"}}, {"usbkeys", {"-d"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        TempDir tmp;
        const std::string missing = tmp / "none";
        RunResult r = run_tool(c.tool, c.args, {{"QEL_BOARD", missing}});
        EXPECT_NE(r.status, 0);
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(platform_says(c.tool), 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, missing)) << r.err;
    }
}

}  // namespace
