/*
 * Starts the project's programs as child processes and turns what they print and leave behind into
 * values a test can compare. The build under test decides the words of the command line: the
 * program itself on Linux, or a runner followed by the DOS or UEFI program. Those words, a small
 * fixed environment and a working folder go to one spawn function, which collects both output
 * streams until they end and then reaps the child. The board check comes before a
 * hardware-reaching program is started by name, and a refusal is a test failure with an empty
 * result. The remaining helpers make temporary folders and boards and bring output into a form
 * that compares equal across builds.
 */
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace qeltest {

std::string program(const std::string& name) { return std::string(QEL_BUILD_DIR) + "/" + name; }

namespace {

// Reads both pipes to their end without letting either one fill up.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
    // Both streams are watched together because reading one to its end first could deadlock: the
    // child would block on the other once its pipe is full, and so never close the first.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up without POLLIN still has to reach read(), which is what reports the end of
            // the stream.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll() skips negative descriptors, so the finished stream drops out while the
                // other keeps its index.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
}

// A terminal whose line discipline passes the bytes through as written (no
// "\r" added before "\n"): [0] the side the test reads, [1] the program's.
bool raw_terminal(int fds[2]) {
    // The ends come in the same order as pipe() gives them, so spawn treats both kinds alike.
    if (openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0) return false;
    termios raw;
    tcgetattr(fds[1], &raw);
    cfmakeraw(&raw);
    tcsetattr(fds[1], TCSANOW, &raw);
    return true;
}

// Runs one program to its end and returns its output and status. argv is taken by value because
// exec wants pointers to writable strings, which exec_array takes from this copy. A failed chdir
// shows as status 126 and a failed exec as 127, as a shell reports a command it cannot run.
RunResult spawn(std::vector<std::string> argv, const Env& env, const std::string& cwd, bool terminals = false) {
    std::vector<std::string> env_strings = tool_environment(env);
    // Built before the fork, so the child has only system calls left to make before exec. Both
    // string vectors must stay alive and unchanged until then, since the arrays only point into
    // them.
    std::vector<char*> c_argv = exec_array(argv), c_env = exec_array(env_strings);

    int out_pipe[2], err_pipe[2];
    bool made = terminals ? raw_terminal(out_pipe) && raw_terminal(err_pipe)
                          : pipe(out_pipe) == 0 && pipe(err_pipe) == 0;
    if (!made) {
        ADD_FAILURE() << (terminals ? "openpty failed" : "pipe failed");
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // Standard input is empty, so a program that reads a key or a line gets end of file
        // instead of waiting on the terminal of whoever runs the tests.
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // The folder changes before exec, so a relative program path containing a slash is
        // resolved from cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execvpe(c_argv[0], c_argv.data(), c_env.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends before draining: while one stays open the
    // stream never ends and drain would wait forever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    int wstatus = 0;
    // Reaped only after draining; waiting first would hang on a child blocked by a full pipe.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = exit_status(wstatus);
    return result;
}

}  // namespace

// The result borrows the strings' own buffers and ends with the null pointer exec requires.
// Changing or destroying the strings makes it invalid.
std::vector<char*> exec_array(std::vector<std::string>& strings) {
    std::vector<char*> array;
    for (auto& s : strings) array.push_back(s.data());
    array.push_back(nullptr);
    return array;
}

// A normal exit gives its own code, a death by signal 128 plus the signal number as in a shell:
// SIGKILL, 9, becomes 137.
int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The child gets these four variables, when set, and what the test passes, nothing else. A
// QEL_BOARD set in the test process therefore does not reach a tool unless env names it.
std::vector<std::string> tool_environment(const Env& env) {
    std::vector<std::string> env_strings;
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
        if (const char* value = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + value);
    }
    for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);
    return env_strings;
}

// Read from the environment at each call; unset or unknown values mean the Linux build.
ToolBuild tool_build() {
    const std::string build = std::getenv("QEL_TOOL_BUILD") ? std::getenv("QEL_TOOL_BUILD") : "";
    if (build == "dos") return ToolBuild::dos_build;
    if (build == "efi") return ToolBuild::efi_build;
    return ToolBuild::linux_build;
}

namespace {

std::string dos_program(const std::string& name) {
    return program(name == "usbkeys" ? "dos/USBKEYS.COM" : "dos/QELFLASH.COM");
}

std::string efi_program(const std::string& name) {
    return program(name == "usbkeys" ? "efi/USBKEYS.EFI" : "efi/QELFLASH.EFI");
}

// The DOS command line takes at most 126 bytes: when the arguments need
// more, names under the folder the run starts in become relative.
std::vector<std::string> dos_arguments(const std::vector<std::string>& args, const std::string& cwd) {
    size_t length = 0;
    // Each argument counts one byte for the space before it.
    for (const auto& arg : args) length += 1 + arg.size();
    if (length <= 126 || cwd.empty()) return args;
    std::string folder = std::filesystem::path(cwd).lexically_normal().string() + "/";
    std::vector<std::string> relative;
    // Only a prefix is cut: with cwd /tmp/t, /tmp/t/rom.bin becomes rom.bin, while an option with
    // the path inside it stays as it is.
    for (const auto& arg : args) relative.push_back(arg.rfind(folder, 0) == 0 ? arg.substr(folder.size()) : arg);
    return relative;
}

bool is_tool(const std::string& name) { return name == "qelflash" || name == "usbkeys"; }

// The programs that reach hardware unless QEL_BOARD names a board.
bool needs_board(const std::string& name, const Env& env) {
    if (!is_tool(name) && name != "qeldos" && name != "qelefi") return false;
    if (env.find("QEL_BOARD") != env.end()) return false;
    ADD_FAILURE() << name << " must never run in a test without QEL_BOARD";
    return true;
}

// The words that start name in build: the program itself, or qeldos with
// the DOS program, or qelefi with the UEFI program. usbkeys ends with 2
// when it cannot reach the hardware; on DOS and UEFI the program knows
// that, the runner is told.
std::vector<std::string> start_words(ToolBuild build, const std::string& name) {
    // Helpers such as qelboard are native programs on every build, so they never get a runner.
    if (build == ToolBuild::linux_build || !is_tool(name)) return {program(name)};
    const bool dos = build == ToolBuild::dos_build;
    std::vector<std::string> words{program(dos ? "qeldos" : "qelefi")};
    if (name == "usbkeys") words.insert(words.end(), {"--fail-status", "2"});
    words.push_back(dos ? dos_program(name) : efi_program(name));
    return words;
}

}  // namespace

bool dos_programs_built() {
    return std::filesystem::exists(dos_program("qelflash")) && std::filesystem::exists(dos_program("usbkeys"));
}

bool efi_programs_built() {
    return std::filesystem::exists(program("qelefi")) && std::filesystem::exists(efi_program("qelflash")) &&
           std::filesystem::exists(efi_program("usbkeys"));
}

namespace {

// runner_options go between the runner and the program it starts.
RunResult run_started(ToolBuild build, const std::string& name, const std::vector<std::string>& runner_options,
                      const std::vector<std::string>& args, const Env& env, const std::string& cwd) {
    if (needs_board(name, env)) return {};
    std::vector<std::string> argv = start_words(build, name);
    // The first word is the runner, so its options go right behind it, ahead of the DOS or UEFI
    // program and that program's arguments.
    argv.insert(argv.begin() + 1, runner_options.begin(), runner_options.end());
    const bool dos = build == ToolBuild::dos_build && is_tool(name);
    for (const auto& arg : dos ? dos_arguments(args, cwd) : args) argv.push_back(arg);
    return spawn(std::move(argv), env, cwd);
}

}  // namespace

RunResult run_tool_in(ToolBuild build, const std::string& name, const std::vector<std::string>& args,
                      const Env& env, const std::string& cwd) {
    return run_started(build, name, {}, args, env, cwd);
}

RunResult run_tool(const std::string& name, const std::vector<std::string>& args, const Env& env,
                   const std::string& cwd) {
    return run_tool_in(tool_build(), name, args, env, cwd);
}

// Output and errors each get a terminal of their own, so they stay apart in the result. The board
// check looks at the file name alone, so a full path to a tool is caught too.
RunResult run_on_terminals(const std::vector<std::string>& argv, const Env& env, const std::string& cwd) {
    if (argv.empty() || needs_board(std::filesystem::path(argv[0]).filename(), env)) return {};
    return spawn(argv, env, cwd, true);
}

RunResult run_tool_under_runner(const std::vector<std::string>& runner_options, const std::string& name,
                                const std::vector<std::string>& args, const Env& env, const std::string& cwd) {
    // Without a runner the first word is the program itself, and the options would reach it as its
    // own arguments.
    if (tool_build() == ToolBuild::linux_build || !is_tool(name)) {
        ADD_FAILURE() << name << " runs under no runner on this build";
        return {};
    }
    return run_started(tool_build(), name, runner_options, args, env, cwd);
}

RunResult run_command(const std::vector<std::string>& argv, const Env& env, const std::string& cwd) {
    if (argv.empty() || needs_board(std::filesystem::path(argv[0]).filename(), env)) return {};
    return spawn(argv, env, cwd);
}

// The prefix of messages from whatever touches the platform: "qelflash: " on Linux, but "qeldos: "
// or "qelefi: " when a runner stands in front.
std::string platform_says(const std::string& name) {
    return std::filesystem::path(start_words(tool_build(), name)[0]).filename().string() + ": ";
}

// Replaces the speaker at the start of each line, so "qeldos: no board" said by qelflash becomes
// "qelflash: no board". A name is letters, digits, _ and - directly followed by ": "; "see a: b"
// stays, as the scan stops at the space. Every line returned ends in a newline, even if the last
// one had none.
std::string as_said_by(const std::string& program, const std::string& text) {
    std::string out;
    for (const auto& line : lines(text)) {
        size_t name = 0;
        while (name < line.size() && (std::isalnum(static_cast<unsigned char>(line[name])) || line[name] == '_' ||
                                      line[name] == '-'))
            ++name;
        const bool starts = name > 0 && line.compare(name, 2, ": ") == 0;
        out += (starts ? program + line.substr(name) : line) + "\n";
    }
    return out;
}

// The quotes keep a path with spaces one word when the text goes through run_shell.
std::string tool_command(const std::string& name) {
    std::string command;
    for (const auto& word : start_words(tool_build(), name))
        command.append(command.empty() ? "'" : " '").append(word).append("'");
    return command;
}

RunResult run_shell(const std::string& command, const Env& env) {
    return spawn({"/bin/sh", "-c", command}, env, "");
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("qeltest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
        // create_directory returns false for a folder that already exists, so a name in use leads
        // to another try, not to a shared folder.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string make_board(const TempDir& tmp, const std::string& chip, const std::vector<std::string>& extra,
                       const std::string& name) {
    std::string dir = tmp / name;
    std::vector<std::string> args{"create", dir, "--chip", chip};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = run_tool("qelboard", args);
    EXPECT_EQ(r.status, 0) << "qelboard create " << chip << " refused: " << r.out << r.err;
    return dir;
}

std::map<std::string, std::string> show_board(const std::string& dir) {
    RunResult r = run_tool("qelboard", {"show", dir});
    EXPECT_EQ(r.status, 0) << "qelboard show refused: " << r.out << r.err;
    std::map<std::string, std::string> keys;
    for (const auto& line : lines(r.out)) {
        // Split at the first '=', so a value may contain more of them; lines without one are
        // skipped.
        auto eq = line.find('=');
        if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A final newline adds no empty entry, but blank lines in between count: "a\n\nb\n" gives "a", "",
// "b". A '\r' before the newline stays in the line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::string as_on_screen(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Line ends that already have their '\r' are left alone, so applying this twice changes
        // nothing more.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string without_build_stamp(std::string out) {
    const std::string from = "(Only Support SPI), ", to = " QMR*";
    size_t start = out.find(from);
    // If either marker is missing, end is npos and the text comes back unchanged.
    size_t end = start == std::string::npos ? start : out.find(to, start);
    if (end != std::string::npos) out.replace(start + from.size(), end - start - from.size(), "<stamp>");
    return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> screen_rows(const std::string& text) {
    std::vector<std::string> rows;
    for (const std::string& line : lines(text)) {
        std::string row;
        for (char c : line) {
            // A tab fills up to the next multiple of 8: after 3 characters it adds 5 spaces, after
            // 8 it adds 8.
            if (c == '\t') row.append(8 - row.size() % 8, ' ');
            else if (c != '\r') row += c;
        }
        // Trailing blanks are cut since a screen does not show them. For a row of blanks
        // find_last_not_of gives npos, which plus 1 wraps to 0 and leaves "".
        rows.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return rows;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // directory_iterator promises no order, so sorting is what makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qeltest
