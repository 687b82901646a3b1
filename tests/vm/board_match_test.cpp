// A run in the guest and the same run on a virtual board made to match the
// guest (no EC, nothing at device 7, the guest's controllers, BARs, HcControl
// and port 0x92): the same output, exit status and trace, line for line. The
// board the tests rely on everywhere else is then the machine a kernel drives.
#include "guest_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

using vmtest::Guest;
using vmtest::GuestConfig;
using vmtest::GuestTest;

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Where two traces part, or "" when they are the same line for line. A
// trace runs to thousands of lines, more than a diff of the whole is worth.
std::string first_difference(const std::string& guest_trace, const std::string& board_trace) {
    const std::vector<std::string> a = qeltest::lines(guest_trace), b = qeltest::lines(board_trace);
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string left = i < a.size() ? a[i] : "(end)", right = i < b.size() ? b[i] : "(end)";
        if (left != right)
            return "line " + std::to_string(i + 1) + ": guest \"" + left + "\", board \"" + right + "\"";
    }
    return "";
}

// The qelboard create options of a board that is this guest as it is now.
std::vector<std::string> matching_options(Guest& guest) {
    const vmtest::PciFunction first = guest.pci(vmtest::kOhci0), second = guest.pci(vmtest::kOhci1);
    const vmtest::Facts now = vmtest::facts(guest);
    EXPECT_EQ(guest.pci(7).device, -1) << "the guest has a device 7";
    EXPECT_EQ(first.id, second.id) << "a board's two controllers share one identity";
    EXPECT_EQ(now.hc0, now.hc1) << "a board's two controllers start with one HcControl";
    return {"--no-ec", "--no-bridge", "--ohci-id", hex8(first.id), "--bar0", hex8(first.bar0), "--bar1",
            hex8(second.bar0), "--hc", hex8(now.hc0), "--port92", hex8(now.port92)};
}

// With no pre-reset command, qelflash looks at port 0x64, where the guest's
// i8042 driver is: a board holds one claim, and this is the one the run meets.
bool keyboard_driver_on_port_64(Guest& guest) {
    return qeltest::contains(guest.file("/proc/ioports"), "  0064-0064 : keyboard\n");
}

class MatchedBoardGuest : public GuestTest<MatchedBoardGuest> {
public:
    static GuestConfig config() { return vmtest::two_controllers("matched-board"); }
};

TEST_F(MatchedBoardGuest, RunsAsOnTheBoard) {
    struct Case {
        bool (*prepare)(Guest&);  // the guest's state for the run, or nullptr
        std::vector<std::string> tool;
        std::vector<std::string> board;  // what the operating system holds, for the board
    };
    const Case cases[] = {
        {nullptr, {"usbkeys", "-e"}, {}},
        {nullptr, {"usbkeys", "-d"}, {}},
        {nullptr, {"qelflash", "/GETID"}, {}},
        {keyboard_driver_on_port_64, {"qelflash", "/DUMP", "-XX", "old.bin"}, {"--port-driver", "64:keyboard"}},
        {vmtest::bind_ohci_pci, {"usbkeys", "-d"}, {"--ohci-driver", "ohci-pci", "--ohci-claimed"}},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& word : c.tool) command += (command.empty() ? "" : " ") + word;
        SCOPED_TRACE(command + (c.board.empty() ? "" : ", " + c.board.front()));
        if (c.prepare) {
            ASSERT_TRUE(c.prepare(guest()));
        }

        std::vector<std::string> options = matching_options(guest());
        options.insert(options.end(), c.board.begin(), c.board.end());
        const vmtest::Traced in_guest = vmtest::run_traced(guest(), command);

        qeltest::TempDir tmp;
        const std::string board = qeltest::make_board(tmp, "DA13", options);
        const std::string trace = tmp / "trace";
        const std::vector<std::string> args(c.tool.begin() + 1, c.tool.end());
        const qeltest::RunResult on_board =
            qeltest::run_tool_in(qeltest::ToolBuild::linux_build, c.tool[0], args,
                                 {{"QEL_BOARD", board}, {"QEL_TRACE", trace}}, tmp.path().string());

        EXPECT_EQ(in_guest.run.status, on_board.status);
        EXPECT_EQ(in_guest.run.out, on_board.out);
        EXPECT_EQ(in_guest.run.err, on_board.err);
        EXPECT_EQ(first_difference(in_guest.trace, qeltest::read_file(trace)), "");
        EXPECT_FALSE(in_guest.trace.empty());
    }
}

}  // namespace
