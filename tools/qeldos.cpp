// qeldos: runs a DOS program of ours on the virtual board named by
// QEL_BOARD, tracing to QEL_TRACE exactly as the Linux programs do.
//
//   qeldos [--stats] [--ctrl-c-after N] [--fail-status N] PROGRAM.COM [ARGS...]
//
// Exit status: the program's own, or 125 with one line on standard error
// when the emulation had to stop (something it does not serve, a wild jump,
// a flat-mode entry that departs from its table).
#include "dosemu/machine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: qeldos [--stats] [--ctrl-c-after N] [--fail-status N] PROGRAM.COM [ARGS...]\n"
    "  --stats           print the program's size and peak stack use on standard error\n"
    "  --ctrl-c-after N  press Ctrl-C (INT 23h) after N board port accesses\n"
    "  --fail-status N   the program's exit status when the board cannot be reached\n"
    "                    (the status the program itself sets; usbkeys: 2)\n";

int refuse(const std::string& line) {
    std::fprintf(stderr, "qeldos: %s\n%s", line.c_str(), kUsage);
    return qel::dosemu::kStopStatus;
}

bool number(const char* text, long long max, long long* out) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (!*text || *end || value < 0 || value > max) return false;
    *out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qel::dosemu::Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        std::string option = argv[i];
        long long value = 0;
        if (option == "--stats") {
            options.stats = true;
        } else if (option == "--ctrl-c-after" || option == "--fail-status") {
            long long max = option == "--fail-status" ? 255 : (1ll << 62);
            if (i + 1 == argc || !number(argv[i + 1], max, &value)) return refuse(option + " takes a number");
            ++i;
            if (option == "--ctrl-c-after") options.ctrl_c_after = value;
            if (option == "--fail-status") options.fail_status = static_cast<int>(value);
        } else {
            return refuse("unknown option " + option);
        }
    }
    if (i == argc) return refuse("no program given");
    // The emulated machine's ports are a virtual board's, never this
    // machine's: without a board there is nothing to run on.
    if (!std::getenv("QEL_BOARD")) {
        std::fprintf(stderr, "qeldos: QEL_BOARD is not set; qeldos runs DOS programs on a virtual board only\n");
        return qel::dosemu::kStopStatus;
    }
    options.program = argv[i++];
    for (; i < argc; ++i) options.args.push_back(argv[i]);
    std::signal(SIGPIPE, SIG_IGN);
    return qel::dosemu::run(options);
}
