// The DOS programs under qeldos, the UEFI programs under qelefi and the
// Linux programs, on twin boards with the same files: the same stdout
// (banner build stamp and clock lines aside), exit status, stderr, trace,
// board state, flash contents and dump, byte for byte.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace qeltest;

namespace {

struct Case {
    const char* chip;
    std::vector<std::string> board;  // qelboard create options
    const char* tool;
    std::vector<std::string> args;
    size_t image = 0;                // bytes of fw.bin in the run's folder
};

// A firmware image that is not a repetition of anything.
std::string image_of(size_t size) {
    std::string bytes(size, '\0');
    uint32_t x = 0x2545F491;
    for (auto& b : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

// The banner's build stamp and the time of day differ between any two runs.
std::string masked(const std::string& out) {
    std::string result;
    for (const auto& line : lines(out)) {
        bool varies = line.find("Flash Utility") != std::string::npos || line.rfind("Start Time", 0) == 0 ||
                      line.rfind("Stop  Time", 0) == 0;
        result += (varies ? std::string("<masked>") : line) + "\n";
    }
    return result;
}

struct Side {
    TempDir tmp;
    std::string board;
    RunResult result;
    std::string trace, show, flash, dump;
};

void run_side(Side& side, ToolBuild build, const Case& c) {
    side.board = make_board(side.tmp, c.chip, c.board);
    if (c.image) write_file(side.tmp / "fw.bin", image_of(c.image));
    side.result = run_tool_in(build, c.tool, c.args,
                              {{"QEL_BOARD", side.board}, {"QEL_TRACE", side.tmp / "trace"}},
                              side.tmp.path().string());
    side.trace = read_file(side.tmp / "trace");
    side.show = run_tool("qelboard", {"show", side.board}).out;
    side.flash = read_file(side.board + "/flash.bin");
    side.dump = read_file(side.tmp / "d.bin");
}

// The builds this tree has beside the Linux one.
std::vector<std::pair<ToolBuild, const char*>> other_builds() {
    std::vector<std::pair<ToolBuild, const char*>> builds;
    if (dos_programs_built()) builds.push_back({ToolBuild::dos_build, "DOS"});
    if (efi_programs_built()) builds.push_back({ToolBuild::efi_build, "UEFI"});
    return builds;
}

TEST(EveryBuild, SameRunsOnTwinBoards) {
    const auto builds = other_builds();
    if (builds.empty()) GTEST_SKIP() << "neither the DOS nor the UEFI programs are part of this build";
    const std::vector<std::string> none;
    const Case cases[] = {
        {"C215", none, "qelflash", {"/GETID"}},
        {"C215", none, "qelflash", {"/FLASH", "fw.bin"}, 0x30000},
        {"BF8D", none, "qelflash", {"/FLASH", "fw.bin"}, 0x8000},
        {"9D7F", none, "qelflash", {"/FLASH", "fw.bin"}, 0x4000},
        {"1C11", {"--fill", "A5"}, "qelflash", {"/DUMP", "d.bin"}},
        {"DA13", none, "qelflash", {"/ERASE"}},
        {"2011", none, "qelflash", {"/CHKSUM"}},
        {"1C11", {"--fill", "A5"}, "qelflash", {"/VERIFY", "-V3000", "fw.bin"}, 0x1000},
        {"C213", none, "qelflash", {}},
        {"C213", none, "qelflash", {"/FLASH", "missing.bin"}},
        {"C213", {"--no-ec"}, "qelflash", {"/GETID"}},
        {"C213", {"--ec-reset"}, "qelflash", {"/GETID"}},
        {"C213", {"--isp-busy", "3"}, "qelflash", {"/GETID"}},
        {"DA13", {"--stuck-busy"}, "qelflash", {"/FLASH", "fw.bin"}, 0x1000},
        {"DA13", {"--wp"}, "qelflash", {"/FLASH", "fw.bin"}, 0x1000},
        {"C24F", none, "qelflash", {"/GETID"}},
        {"DA13", none, "usbkeys", {"-d"}},
        {"DA13", {"--hc", "0x0"}, "usbkeys", {"-e"}},
        {"DA13", {"--no-usb"}, "usbkeys", {"-d"}},
        {"DA13", {"--bar0", "000FF000", "--bar1", "000EE000"}, "usbkeys", {"-d"}},  // both below 1 MB
        {"DA13", none, "usbkeys", {}},
    };
    for (const auto& c : cases) {
        std::string what = std::string(c.tool) + " on " + c.chip;
        for (const auto& a : c.args) what += " " + a;
        for (const auto& o : c.board) what += " " + o;
        Side linux_side;
        run_side(linux_side, ToolBuild::linux_build, c);
        for (const auto& [build, name] : builds) {
            SCOPED_TRACE(std::string(name) + ": " + what);
            Side side;
            run_side(side, build, c);
            EXPECT_EQ(side.result.status, linux_side.result.status) << side.result.err;
            EXPECT_EQ(masked(side.result.out), masked(linux_side.result.out));
            EXPECT_EQ(side.result.err, linux_side.result.err);
            EXPECT_TRUE(side.trace == linux_side.trace)
                << "traces differ: " << side.trace.size() << " and " << linux_side.trace.size() << " bytes";
            EXPECT_EQ(side.show, linux_side.show);
            EXPECT_TRUE(side.flash == linux_side.flash) << "flash.bin differs";
            EXPECT_TRUE(side.dump == linux_side.dump) << "the dumps differ";
        }
    }
}

}  // namespace
