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

// The lines of a page's examples (the .EX blocks of its EXAMPLES section; an
// .EX elsewhere shows output) as a user pastes them:
// troff's escapes undone, a line that ends in a backslash joined with the
// next.
std::vector<std::string> examples(const std::string& page) {
    std::vector<std::string> found;
    bool in_section = false, in_example = false;
    std::string pending;
    for (std::string line : qeltest::lines(page_text(page))) {
        if (line.rfind(".SH", 0) == 0) in_section = line == ".SH EXAMPLES";
        if (!in_section) continue;
        if (line == ".EX" || line == ".EE") {
            in_example = line == ".EX";
            continue;
        }
        if (!in_example) continue;
        for (const auto& [escape, typed] : {std::pair<std::string, std::string>{"\\(aq", "'"}, {"\\e", "\\"}})
            for (size_t at; (at = line.find(escape)) != std::string::npos;) line.replace(at, escape.size(), typed);
        pending += line;
        if (pending.ends_with("\\")) {
            pending.pop_back();
            continue;
        }
        found.push_back(pending);
        pending.clear();
    }
    return found;
}

// Every example of every page runs when pasted, in order, into a fresh
// folder: the programs of this build in PATH and in place of the installed
// DOS and UEFI folders, and QEL_BOARD always naming a folder that is no
// board, so that a line which forgot its board fails instead of reaching
// this machine's hardware. The examples for root on hardware (any line with
// sudo) are shown as such and not run; a line that names the system's own
// folders without sudo is a mistake of the page, and is not run either.
// Each line exits 0, or 1 where it disables the keyboard, as usbkeys -d
// reports.
TEST(ManualPages, ExamplesRunWhenPastedIntoAFreshFolder) {
    const std::string build = qeltest::program("");
    for (const auto& path : split(QEL_MANUAL_PAGES, '|')) {
        const std::string page = std::filesystem::path(path).filename();
        const std::vector<std::string> lines = examples(page);
        EXPECT_FALSE(lines.empty()) << page << " has no examples";
        TempDir tmp;
        const std::string folder = tmp / "fresh";
        std::filesystem::create_directory(folder);
        size_t run = 0;
        for (std::string line : lines) {
            if (qeltest::contains(line, "sudo ")) continue;
            const bool system_folder = qeltest::contains(line, "/sys/") || qeltest::contains(line, "/proc/") ||
                                       qeltest::contains(line, "/run/");
            if (system_folder) {
                ADD_FAILURE() << page << ": " << line << " reaches this machine's own folders without sudo";
                continue;
            }
            for (const auto& [installed, built] :
                 {std::pair<std::string, std::string>{"/usr/share/qel/dos/", build + "dos/"}, {"/usr/share/qel/efi/", build + "efi/"}})
                for (size_t at; (at = line.find(installed)) != std::string::npos;) line.replace(at, installed.size(), built);
            SCOPED_TRACE(page + ": " + line);
            RunResult r = qeltest::run_command({"/bin/bash", "-c", "PATH='" + build + "':\"$PATH\"; " + line},
                                               {{"QEL_BOARD", tmp / "no-board"}}, folder);
            std::string lower = line;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const bool disables = lower.find("usbkeys") != std::string::npos && lower.ends_with(" -d");
            EXPECT_EQ(r.status, disables ? 1 : 0) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            ++run;
        }
        EXPECT_GT(run, 0u) << page << " shows no example to rehearse";
    }
}

// The project is released under the MIT licence, and every text that travels
// says so: LICENSE at the top, the README, the Debian copyright (in Debian's
// machine-readable format, naming it Expat, Debian's name for this MIT
// licence, with its text), and the boot folders' text files, which carry
// the whole licence to every stick.
TEST(Licence, EveryTextThatTravelsSaysIt) {
    const std::string licence = qeltest::read_file(QEL_SOURCE_DIR "/LICENSE");
    ASSERT_TRUE(licence.starts_with("MIT License\n\nCopyright (c) 2027 qel maintainers\n")) << licence;
    const std::string permission = licence.substr(licence.find("Permission is hereby granted"));
    EXPECT_TRUE(qeltest::contains(qeltest::read_file(QEL_SOURCE_DIR "/README.md"), "MIT licence"));

    const std::string copyright = qeltest::read_file(QEL_COPYRIGHT);
    EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_TRUE(qeltest::contains(copyright, "\nFiles: *\nCopyright: 2027 qel maintainers\nLicense: Expat\n"));
    // Each line of the text indented by one blank, an empty one as " .".
    std::string paragraph = "\nLicense: Expat\n";
    for (const auto& line : qeltest::lines(permission)) paragraph.append(line.empty() ? " ." : " ").append(line).append("\n");
    EXPECT_TRUE(qeltest::contains(copyright, paragraph)) << copyright;

    std::string with_cr;
    for (char c : licence) with_cr += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const char* path : {QEL_DOS_README, QEL_EFI_README}) {
        const std::string text = qeltest::read_file(path);
        EXPECT_TRUE(qeltest::contains(text, "released under the MIT licence")) << path;
        EXPECT_TRUE(qeltest::contains(text, with_cr)) << path << " does not carry the licence";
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
