// The texts a release ships beside the programs: the manual pages render
// without a warning and name every option their program lists, and the
// boot folders' README.TXT reads on a DOS or UEFI console as it is.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace {

using qeltest::RunResult;
using qeltest::TempDir;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

bool have_command(const std::string& name) {
    return qeltest::run_shell("command -v " + name + " >/dev/null").status == 0;
}

// What man -l runs, with every warning on: a page man shows with a warning
// (an unknown macro, a broken font escape) fails here.
TEST(ManualPages, RenderWithoutWarnings) {
    if (!have_command("groff")) GTEST_SKIP() << "groff is not installed (./run installs groff-base)";
    for (const auto& page : split(QEL_MANUAL_PAGES, '|')) {
        RunResult r = qeltest::run_command({"groff", "-man", "-ww", "-z", page});
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.err, "") << page;
    }
}

// The page's text with troff's escaped minus signs as typed on a command line.
std::string page_text(const std::string& name) {
    for (const auto& page : split(QEL_MANUAL_PAGES, '|')) {
        if (std::filesystem::path(page).filename() != name) continue;
        std::string text = qeltest::read_file(page);
        for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
        return text;
    }
    ADD_FAILURE() << "no manual page " << name;
    return "";
}

// The options a help text lists: the first word of each line that starts
// with lead and then a minus sign.
std::set<std::string> listed_options(const std::string& help, const std::string& lead) {
    std::set<std::string> options;
    for (const auto& line : qeltest::lines(help)) {
        if (line.rfind(lead + "-", 0) != 0) continue;
        const size_t start = lead.size();
        options.insert(line.substr(start, line.find_first_of(" \t", start) - start));
    }
    return options;
}

// name in text as a word of its own: --hc is not found in --hc-revision.
bool names(const std::string& text, const std::string& name) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const char next = at + name.size() < text.size() ? text[at + name.size()] : ' ';
        if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-') return true;
    }
    return false;
}

// Each program's own help lists its options; a page that misses one is out
// of date. The usage of qelflash lists -B -F -V -O; the page also has -Y,
// -XQ and -XX, which the usage leaves out.
TEST(ManualPages, NameEveryOptionTheirProgramLists) {
    TempDir tmp;
    const std::string board = qeltest::make_board(tmp, "W25X40");
    struct Case {
        const char* page;
        const char* program;
        std::vector<std::string> args;
        const char* lead;  // what comes before an option in the help
        std::set<std::string> at_least;
    } cases[] = {
        {"qelflash.8", "qelflash", {}, "  ", {"-B", "-F", "-V", "-O"}},
        {"usbkeys.8", "usbkeys", {}, "\t\t\t\t", {"-d", "-e"}},
        {"qelboard.1", "qelboard", {"help"}, "  ", {"--window", "--port-driver"}},
        {"qeldos.1", "qeldos", {}, "  ", {"--stats", "--ctrl-c-after", "--fail-status"}},
        {"qelefi.1", "qelefi", {}, "  ", {"--stats", "--ctrl-c-after", "--fail-status", "--boot-option"}},
    };
    for (const auto& c : cases) {
        RunResult r = qeltest::run_tool(c.program, c.args, {{"QEL_BOARD", board}});
        const std::set<std::string> listed = listed_options(r.out + r.err, c.lead);
        const std::string text = page_text(c.page);
        for (const auto& expected : c.at_least) EXPECT_TRUE(listed.count(expected)) << c.program << " no longer lists " << expected;
        for (const auto& name : listed) EXPECT_TRUE(names(text, name)) << c.page << " does not describe " << name;
    }
}

// DOS's TYPE and the UEFI Shell's type show a file byte for byte: CR LF line
// ends, nothing but printable ASCII, and at most 79 characters a line, since
// an 80th puts the cursor on the next row and the CR LF then leaves a blank
// line after it. The boot stick's QEL.CMD is read the same way, and edited
// on any computer.
void expect_console_text(const char* path) {
    const std::string text = qeltest::read_file(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_TRUE(text.ends_with("\r\n")) << path;
    int number = 0;
    for (const auto& line : qeltest::lines(text)) {
        ++number;
        ASSERT_TRUE(line.ends_with('\r')) << path << ":" << number << " does not end in CR LF";
        const std::string shown = line.substr(0, line.size() - 1);
        EXPECT_LE(shown.size(), 79u) << path << ":" << number;
        for (unsigned char c : shown)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << path << ":" << number << " holds byte " << int(c);
    }
}

TEST(BootFolderReadme, ReadsOnAnEightyColumnConsole) {
    for (const char* path : {QEL_DOS_README, QEL_EFI_README}) {
        expect_console_text(path);
        EXPECT_TRUE(qeltest::contains(qeltest::read_file(path), QEL_VERSION)) << path << " does not name the release";
    }
    expect_console_text(QEL_EFI_CMD);
}

}  // namespace
