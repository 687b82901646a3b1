// qeldos: runs a DOS program of ours on the virtual board named by
// QEL_BOARD, tracing to QEL_TRACE exactly as the Linux programs do.
//
//   qeldos [OPTIONS] PROGRAM.COM [ARGS...]
//
// Exit status: the program's own, or 125 with one line on standard error
// when the emulation had to stop (something it does not serve, a wild jump,
// a flat-mode entry that departs from its table, a program that leaves the
// machine otherwise than DOS expects).
#include "emu/command_line.h"
#include "emu/dos/machine.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: qeldos [OPTIONS] PROGRAM.COM [ARGS...]\n"
    "  --stats               print the program's size and peak stack use on standard error\n"
    "  --ctrl-c-after N      press Ctrl-C (INT 23h) after N board port accesses\n"
    "  --ctrl-break-after N  press Ctrl-Break (INT 1Bh) after N board port accesses\n"
    "  --fail-status N       the program's exit status when the board cannot be reached\n"
    "                        (the status the program itself sets; usbkeys: 2)\n"
    "  --dos-version X.Y     the DOS version the program is told (5.0; 3.1 is 3.10)\n"
    "  --pit-mode MODE       the mode the BIOS left PIT counter 0 in: 2 or 3 (3), or\n"
    "                        8253 for mode 3 on a timer without the read-back command\n"
    "  --help                this usage (also -h or /?), alone; needs no board\n"
    "  --version             the release's version, alone\n";

int refuse(const std::string& line) { return qel::emu::refuse_command_line("qeldos", line, kUsage); }

using qel::emu::option_number;

// A version as DOS prints it: 6.22, 3.3 (3.30), 3.10, 2.11.
bool dos_version(const std::string& text, qel::dosemu::Options* options) {
    size_t dot = text.find('.');
    long long major = 0, minor = 0;
    std::string minor_text = dot == std::string::npos ? "" : text.substr(dot + 1);
    if (minor_text.empty() || minor_text.size() > 2 || !option_number(text.substr(0, dot), 255, &major) ||
        !option_number(minor_text, 99, &minor))
        return false;
    options->dos_major = static_cast<uint8_t>(major);
    options->dos_minor = static_cast<uint8_t>(minor_text.size() == 1 ? minor * 10 : minor);
    return true;
}

bool pit_mode(const std::string& text, qel::dosemu::Options* options) {
    if (text != "2" && text != "3" && text != "8253") return false;
    options->pit_mode = text == "2" ? 2 : 3;
    options->pit_read_back = text != "8253";
    return true;
}

// A console descriptor qeldos was started without: closed, or standing in
// for a closed one (/dev/null opened the other way round, standard output
// for reading). The program's DOS handle then starts closed as well.
bool console_closed(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return true;
    int access = flags & O_ACCMODE;
    return fd == 0 ? access == O_WRONLY : access == O_RDONLY;
}

// A console descriptor that is not a character device (a file, a pipe) is
// what a DOS shell's redirection gives a program: a file, so the program
// writes its bytes as they are. A terminal (or another character device) is
// the DOS console, where the DOS programs end each line in "\r\n".
bool console_redirected(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && !S_ISCHR(st.st_mode);
}

// One option and its value (argv[*i + 1] when it takes one); false with the
// refusal's line in *why.
bool take_option(int argc, char** argv, int* i, qel::dosemu::Options* options, std::string* why) {
    std::string option = argv[*i];
    if (option == "--stats") {
        options->stats = true;
        return true;
    }
    const bool known = option == "--ctrl-c-after" || option == "--ctrl-break-after" || option == "--fail-status" ||
                       option == "--dos-version" || option == "--pit-mode";
    if (!known) {
        *why = "unknown option " + option;
        return false;
    }
    if (*i + 1 == argc) {
        *why = option + " needs a value";
        return false;
    }
    std::string value = argv[++*i];
    long long n = 0;
    bool ok = true;
    if (option == "--dos-version") {
        ok = dos_version(value, options);
    } else if (option == "--pit-mode") {
        ok = pit_mode(value, options);
    } else if (option == "--fail-status") {
        ok = option_number(value, 255, &n);
        options->fail_status = static_cast<int>(n);
    } else {
        ok = option_number(value, 1ll << 62, &n);
        (option == "--ctrl-c-after" ? options->ctrl_c_after : options->ctrl_break_after) = n;
    }
    if (!ok) *why = option + " does not take " + value;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    qel::dosemu::Options options;
    for (int fd = 0; fd < 3; ++fd) {
        options.console_closed[fd] = console_closed(fd);
        options.console_redirected[fd] = console_redirected(fd);
    }
    if (qel::emu::answered_habit("qeldos", argc, argv, kUsage)) return 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string why;
        if (!take_option(argc, argv, &i, &options, &why)) return refuse(why);
    }
    if (i == argc) return refuse("no program given");
    // The emulated machine's ports are a virtual board's, never this
    // machine's: without a board there is nothing to run on.
    if (!qel::emu::board_named("qeldos", "DOS")) return qel::emu::kStopStatus;
    options.program = argv[i++];
    for (; i < argc; ++i) options.args.push_back(argv[i]);
    std::signal(SIGPIPE, SIG_IGN);
    return qel::dosemu::run(options);
}
