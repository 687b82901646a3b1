// qelefi: runs a UEFI application of ours on the virtual board named by
// QEL_BOARD, tracing to QEL_TRACE exactly as the Linux programs do.
//
//   qelefi [OPTIONS] PROGRAM.EFI [ARGS...]
//
// Exit status: the program's own (its Exit's, or the one it powers the
// machine off with), or 125 with one line on standard error when the
// emulation had to stop (a service, protocol or field it does not serve, an
// instruction it cannot emulate, a jump outside the program, the watchdog
// left armed when the first port is touched, a Ctrl-C left for the shell, a
// wait for a key that no key ends).
#include "emu/command_line.h"
#include "emu/efi/machine.h"

#include <algorithm>
#include <csignal>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: qelefi [OPTIONS] PROGRAM.EFI [ARGS...]\n"
    "  --stats           print the program's size and peak stack use on standard error\n"
    "  --ctrl-c-after N  press Ctrl-C (the shell's execution-break event and the key)\n"
    "                    after N board port accesses\n"
    "  --fail-status N   the program's exit status when the board cannot be reached\n"
    "                    (the status the program itself sets; usbkeys: 2)\n"
    "  --boot-option     start the program as a boot option: no shell, the command\n"
    "                    line in its load options, files on its own volume (FS0:)\n"
    "  --key C           the key typed when the program next waits for one (a\n"
    "                    character; given again, the keys of the waits that follow)\n"
    "  --volume-free N   FS0: has N bytes free: a write beyond them fails as on a\n"
    "                    full stick\n"
    "  --write-protected FS0: is write-protected: no file opens for writing\n"
    "  --help            this usage (also -h or /?), alone; needs no board\n"
    "  --version         the release's version, alone\n";

int refuse(const std::string& line) { return qel::emu::refuse_command_line("qelefi", line, kUsage); }

using qel::efiemu::Options;

struct Flag {
    const char* name;
    bool Options::*field;
};
constexpr Flag kFlags[] = {
    {"--stats", &Options::stats}, {"--boot-option", &Options::boot_option}, {"--write-protected", &Options::write_protected}};
constexpr const char* kValued[] = {"--ctrl-c-after", "--fail-status", "--key", "--volume-free"};

// The value of an option that takes one; false when it is not one it takes.
bool take_value(const std::string& option, const std::string& value, Options* options) {
    if (option == "--key") {
        bool one = value.size() == 1 && value[0] >= 0x20 && value[0] < 0x7F;
        if (one) options->keys.push_back(static_cast<char16_t>(value[0]));
        return one;
    }
    long long n = 0;
    if (!qel::emu::option_number(value, option == "--fail-status" ? 255 : 1ll << 62, &n)) return false;
    if (option == "--fail-status") options->fail_status = static_cast<int>(n);
    if (option == "--ctrl-c-after") options->ctrl_c_after = n;
    if (option == "--volume-free") options->volume_free = static_cast<uint64_t>(n);
    return true;
}

// One option and its value (argv[*i + 1] when it takes one); false with the
// refusal's line in *why.
bool take_option(int argc, char** argv, int* i, Options* options, std::string* why) {
    std::string option = argv[*i];
    for (const Flag& flag : kFlags) {
        if (option != flag.name) continue;
        options->*flag.field = true;
        return true;
    }
    if (std::find(std::begin(kValued), std::end(kValued), option) == std::end(kValued)) {
        *why = "unknown option " + option;
        return false;
    }
    if (*i + 1 == argc) {
        *why = option + " needs a value";
        return false;
    }
    std::string value = argv[++*i];
    if (take_value(option, value, options)) return true;
    *why = option + " does not take " + value;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (qel::emu::answered_habit("qelefi", argc, argv, kUsage)) return 0;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string why;
        if (!take_option(argc, argv, &i, &options, &why)) return refuse(why);
    }
    if (i == argc) return refuse("no program given");
    // The emulated machine's ports are a virtual board's, never this
    // machine's: without a board there is nothing to run on.
    if (!qel::emu::board_named("qelefi", "UEFI")) return qel::emu::kStopStatus;
    options.program = argv[i++];
    for (; i < argc; ++i) options.args.push_back(argv[i]);
    std::signal(SIGPIPE, SIG_IGN);
    return qel::efiemu::run(options);
}
