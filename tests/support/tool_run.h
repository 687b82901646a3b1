// Running the real programs the way a user does, against a virtual board.
//
// Every run of qelflash, usbkeys, qeldos or qelefi here goes to a virtual board:
// run_tool() refuses to start any of them unless the environment it is given
// sets QEL_BOARD, so no test can ever reach the hardware of the build machine.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qeltest {

struct RunResult {
    int status = -1;      // exit status; 128 + signal number when killed
    std::string out;      // everything written to standard output
    std::string err;      // everything written to standard error
};

using Env = std::map<std::string, std::string>;

// Path of a program of this build: build/qelflash, build/usbkeys, build/qelboard.
std::string program(const std::string& name);

// The environment every tool run gets: PATH, TMPDIR and the sanitizer
// settings of the test's own, then env, as "KEY=value" strings.
std::vector<std::string> tool_environment(const Env& env);

// Which build of the tools a run of "qelflash" or "usbkeys" uses: the Linux
// programs, the DOS programs under qeldos (build/qeldos build/dos/X.COM) or
// the UEFI programs under qelefi (build/qelefi build/efi/X.EFI). CTest
// registers the tool tests once per build; QEL_TOOL_BUILD=dos or efi picks
// the DOS or the UEFI one.
enum class ToolBuild { linux_build, dos_build, efi_build };
ToolBuild tool_build();  // from QEL_TOOL_BUILD
bool dos_programs_built();
bool efi_programs_built();

// A test that depends on Linux itself (privilege, signals, special files)
// runs on the Linux build only; the reason says why.
#define QEL_LINUX_ONLY(reason)                                                  \
    do {                                                                        \
        if (::qeltest::tool_build() != ::qeltest::ToolBuild::linux_build) GTEST_SKIP() << (reason); \
    } while (0)

// A test of the DOS programs themselves skips in a tree that does not build them.
#define QEL_NEEDS_DOS_PROGRAMS()                                                \
    do {                                                                        \
        if (!::qeltest::dos_programs_built())                                   \
            GTEST_SKIP() << "the DOS programs are not part of this build";      \
    } while (0)

// A test of the UEFI programs themselves skips in a tree that does not build them.
#define QEL_NEEDS_EFI_PROGRAMS()                                                \
    do {                                                                        \
        if (!::qeltest::efi_programs_built())                                   \
            GTEST_SKIP() << "the UEFI programs are not part of this build";     \
    } while (0)

// Runs program(name) with args, the given extra environment (on top of a clean
// one holding only what tool_environment keeps), in cwd when not empty.
// qelflash and usbkeys run in tool_build()'s build.
RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                   const Env& env = {}, const std::string& cwd = "");
// The same in the build given.
RunResult run_tool_in(ToolBuild build, const std::string& name, const std::vector<std::string>& args,
                      const Env& env = {}, const std::string& cwd = "");
// run_tool with options for the runner that starts the DOS or UEFI program
// (qeldos, qelefi), given before the program; the Linux build has no runner.
RunResult run_tool_under_runner(const std::vector<std::string>& runner_options, const std::string& name,
                                const std::vector<std::string>& args, const Env& env = {},
                                const std::string& cwd = "");

// Runs argv[0] (a path, or a name found in PATH) with the rest as its
// arguments, as run_tool does: a system tool, or an installed copy of one of
// our programs, which gets the same QEL_BOARD guard as this build's.
RunResult run_command(const std::vector<std::string>& argv, const Env& env = {}, const std::string& cwd = "");

// How a line of the platform's own begins when name runs in tool_build()'s
// build: the program that prints it, "qelflash: " on Linux, the runner
// ("qeldos: ", "qelefi: ") for the DOS and UEFI programs on a board.
std::string platform_says(const std::string& name);

// text as program would say it: each message's leading "name: " made
// "program: ", for comparing one program's refusal with another's. A line
// that does not begin with a program's name (letters, digits, '_' or '-')
// and ": " goes on with the message before it, and is kept as it is.
std::string as_said_by(const std::string& program, const std::string& text);

// As run_command, with standard output and standard error each on a
// terminal of its own, as a user's console is; each gives back the bytes
// the program wrote to it (the terminals add no "\r").
RunResult run_on_terminals(const std::vector<std::string>& argv, const Env& env = {}, const std::string& cwd = "");

// The words that start name in tool_build()'s build, quoted for /bin/sh.
std::string tool_command(const std::string& name);

// For a program the test starts itself: the strings as a null-ended array for
// execve (they must outlive it), and a wait status as RunResult::status.
std::vector<char*> exec_array(std::vector<std::string>& strings);
int exit_status(int wait_status);

// Runs a command line through /bin/sh; for the few tests that need a shell.
RunResult run_shell(const std::string& command, const Env& env = {});

// A fresh folder under the system's temporary directory, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// `qelboard create DIR --chip CHIP extra...`; fails the test when refused.
// Returns DIR.
std::string make_board(const TempDir& tmp, const std::string& chip,
                       const std::vector<std::string>& extra = {},
                       const std::string& name = "board");

// `qelboard show DIR` as a key -> value map; fails the test when refused.
std::map<std::string, std::string> show_board(const std::string& dir);

// Whole-file helpers.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Lines of a text, split at '\n' (a trailing '\r' stays part of the line).
std::vector<std::string> lines(const std::string& text);

bool contains(const std::string& text, const std::string& part);

// Text as a DOS or UEFI screen shows the tools' output, one string a row:
// every line from the first column, tabs at 8-column stops, the blanks at
// a row's end dropped (no line of it wider than the screen).
std::vector<std::string> screen_rows(const std::string& text);

// qelflash's output with its banner's build date and time masked: each
// build of the tools has its own.
std::string without_build_stamp(std::string out);

// A program's bytes as a DOS or UEFI screen is given them: each bare "\n"
// as "\r\n".
std::string as_on_screen(const std::string& text);

// The names in a folder, sorted: to see that a run left no file behind.
std::vector<std::string> names_in(const std::string& folder);

}  // namespace qeltest
