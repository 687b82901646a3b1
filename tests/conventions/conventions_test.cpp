// What people type and read by habit: --help, -h and /? for the usage,
// --version for the version, on every program and every build, touching no
// board; and every line names the program that prints it.
#include "tool_run.h"

#include <gtest/gtest.h>

using namespace qeltest;

namespace {

// A board folder that does not exist: a run that reached for the board (or
// the hardware in its place) would fail, so a help that succeeds touched
// neither.
struct NoBoard {
    TempDir tmp;
    std::string dir = tmp / "no-board";
    Env env() const { return {{"QEL_BOARD", dir}}; }
};

// Asked alone, in any case, each help word prints the usage the tool prints
// on a command line it cannot use, on standard output, and exits 0; the
// version is the one its banner shows.
TEST(Habits, HelpAndVersionOfTheToolsTouchNothing) {
    NoBoard none;
    const struct {
        const char* tool;
        std::vector<std::string> usage_args;  // a command line that shows the usage
        const char* version;
    } tools[] = {
        {"qelflash", {}, "qelflash V0.24\n"},
        {"usbkeys", {}, "usbkeys 2010/04/23 V0.03\n"},
    };
    for (const auto& t : tools) {
        const RunResult usage = run_tool(t.tool, t.usage_args, none.env());
        ASSERT_NE(usage.status, 0) << t.tool;
        for (const char* word : {"--help", "-h", "/?", "--HELP", "-H"}) {
            SCOPED_TRACE(std::string(t.tool) + " " + word);
            const RunResult help = run_tool(t.tool, {word}, none.env(), none.tmp.path().string());
            EXPECT_EQ(help.status, 0) << help.err;
            EXPECT_EQ(without_build_stamp(help.out), without_build_stamp(usage.out));
            EXPECT_EQ(help.err, "");
        }
        const RunResult version = run_tool(t.tool, {"--version"}, none.env());
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, t.version);
        EXPECT_EQ(version.err, "");
        EXPECT_EQ(names_in(none.tmp.path().string()), std::vector<std::string>{}) << t.tool << " made a file";
    }
}

// Beside other arguments a help word asks for nothing: qelflash refuses it
// (never a file named --help to dump into or flash from), usbkeys refuses it
// as any unknown option, and a help word given first with more after it is
// an unknown command.
TEST(Habits, AHelpWordBesideOtherArgumentsIsRefused) {
    NoBoard none;
    const struct {
        const char* tool;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"qelflash", {"/DUMP", "--help"}, 1, "qelflash: --help: help is asked for alone (qelflash --help)\n"},
        {"qelflash", {"/FLASH", "-F1000", "-h"}, 1, "qelflash: -h: help is asked for alone (qelflash --help)\n"},
        {"qelflash", {"/GETID", "/?"}, 1, "qelflash: /?: help is asked for alone (qelflash --help)\n"},
        {"qelflash", {"--help", "/GETID"}, 1, "qelflash: --help: unknown command\n"},
        {"qelflash", {"--version", "x"}, 1, "qelflash: --version: unknown command\n"},
        {"usbkeys", {"-d", "--help"}, 2, ""},
    };
    for (const auto& c : cases) {
        std::string what = c.tool;
        for (const auto& arg : c.args) what += " " + arg;
        SCOPED_TRACE(what);
        const RunResult r = run_tool(c.tool, c.args, none.env(), none.tmp.path().string());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(names_in(none.tmp.path().string()), std::vector<std::string>{});
    }
}

// The runners and qelboard answer the same words without a board at all:
// their own ports are never this machine's, so they run here without
// QEL_BOARD.
TEST(Habits, TheRunnersAndQelboardAnswerWithoutABoard) {
    QEL_LINUX_ONLY("the runners and qelboard have one build");
    const struct {
        const char* program;
        const char* usage_starts;
    } programs[] = {
        {"qeldos", "usage: qeldos [OPTIONS] PROGRAM.COM"},
        {"qelefi", "usage: qelefi [OPTIONS] PROGRAM.EFI"},
        {"qelboard", "qelboard create DIR --chip CHIP [options]"},
    };
    for (const auto& p : programs) {
        if (!std::filesystem::exists(program(p.program))) continue;
        for (const char* word : {"--help", "-h", "'/?'"}) {
            SCOPED_TRACE(std::string(p.program) + " " + word);
            const RunResult help = run_shell(std::string("'").append(program(p.program)).append("' ").append(word));
            EXPECT_EQ(help.status, 0) << help.err;
            EXPECT_EQ(help.out.rfind(p.usage_starts, 0), 0u) << help.out;
            EXPECT_EQ(help.err, "");
        }
        const RunResult version = run_shell(std::string("'").append(program(p.program)).append("' --version"));
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.program) + " " QEL_VERSION "\n");
    }
}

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
        ASSERT_EQ(lines(r.err).size(), 2u) << "the folder, then why: " << r.err;
        EXPECT_EQ(r.err.rfind(platform_says(c.tool), 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, missing)) << r.err;
    }
}

}  // namespace
