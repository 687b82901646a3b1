// qelboard: makes and shows virtual boards.
//
//   qelboard create DIR --chip CHIP [options]   make a new board in DIR (new or empty)
//   qelboard show DIR                           print the board's state
//   qelboard chips                              list every chip model
//   qelboard help                               the options of create
//   qelboard --help | -h | /?                   the same
//   qelboard --version                          the release's version
//
// A refused command line or create prints one line and exits 2, writing nothing.
#include "platform.h"
#include "sim/board.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using qel::sim::BoardOptions;

// Ends the refusals for a missing and an unknown command. It holds no newline, since main prints a
// refusal as one line.
constexpr const char* kUsage = "usage: qelboard create DIR --chip CHIP [options] | show DIR | chips | help";

// Printed whole, and not derived from the option tables below: an option added there, or a limit
// changed, has to be brought in here by hand.
constexpr const char* kHelp =
    "qelboard create DIR --chip CHIP [options]   make a new board in DIR (new or empty)\n"
    "qelboard show DIR                           print the board's state\n"
    "qelboard chips                              list every chip model\n"
    "qelboard help | --help | -h | /?            this help\n"
    "qelboard --version                          the release's version\n"
    "\n"
    "CHIP is the identifier qelflash routes on (DA13, C215, BF8D, ...) or a unique part name.\n"
    "Options of create (HEX without or with 0x, N decimal):\n"
    "  --window HEX       base port of the EC index window (FF2C)\n"
    "  --fill HEX         initial value of every flash byte (FF)\n"
    "  --image FILE       initial flash contents, padded with the fill byte\n"
    "  --status HEX       flash status register (all block-protect bits set)\n"
    "  --isp-busy N       reads of the SPI engine's control register that show busy after each byte (0)\n"
    "  --ibf N            status reads of port 0x64/0x66 that show input-buffer-full after a command (1)\n"
    "  --no-ec            nothing answers at the window\n"
    "  --ec-reset         the EC starts held in reset\n"
    "  --stuck-busy       the flash never finishes a program or erase\n"
    "  --slow             every program, erase and status write takes the part's longest time\n"
    "  --first-die        the part's first die (C215 only: 0x20 erases 64 KB, BP3 stays 0)\n"
    "  --wp               the flash's write-protect pin is active\n"
    "  --isp-control HEX  bits of the SPI engine's control register the EC keeps for itself (00)\n"
    "  --reset-reg HEX    the other bits of the EC reset register, bit 0 being the reset (00)\n"
    "  --jedec HEX6       the flash's answer to 0x9F, in place of the chip's\n"
    "  --rems HEX4        the flash's answer to 0x90 (manufacturer, device), in place of the chip's\n"
    "  --lpc HEX          LPC bridge dword at bus 0 device 7 register 0x40 (00C30100)\n"
    "  --bridge-class HEX class code of the device at bus 0 device 7 (060100, ISA/LPC bridge)\n"
    "  --no-bridge        nothing at bus 0 device 7: its reads give FFFFFFFF, writes are lost\n"
    "  --hc HEX           HcControl of both OHCI controllers (000000BF)\n"
    "  --port92 HEX       port 0x92 (00)\n"
    "  --bar0 HEX         BAR0 of the OHCI controller at device 0x0A (FEBFF000)\n"
    "  --bar1 HEX         BAR0 of the OHCI controller at device 0x0B (FEBFE000)\n"
    "  --no-usb           no OHCI controllers at devices 0x0A and 0x0B\n"
    "  --class0 HEX       class code of the device at 0x0A (0C0310, USB OHCI)\n"
    "  --class1 HEX       class code of the device at 0x0B (0C0310, USB OHCI)\n"
    "  --hc-revision HEX  HcRevision (offset 0) of both OHCI controllers (00000010)\n"
    "  --ohci-id HEX      vendor/device dword (device above) of both OHCI controllers (0E165145)\n"
    "What an operating system holds, as the platform reports it to the tools:\n"
    "  --ohci-driver NAME a kernel driver bound to both OHCI controllers\n"
    "  --ohci-claimed     the kernel keeps their registers out of reach (needs --ohci-driver)\n"
    "  --port-driver FIRST[-LAST]:NAME  a kernel driver's claim on I/O ports\n";

// Thrown from any depth of the parsing and caught in main, which puts "qelboard: " before the line
// and a newline after it, so line carries neither.
struct Refusal {
    std::string line;
};

// HEX with an optional 0x, at most max.
uint32_t parse_hex(const std::string& option, const std::string& text, uint32_t max) {
    // One prefix is cut, and only at the start: "0xFF2C" leaves "FF2C", a bare "0x" leaves nothing
    // and is refused below, and the second x of "0x0x1" fails the digit check.
    std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
    // Eight digits reach FFFFFFFF at most, so the conversion cannot overflow. The digit check also
    // keeps out the signs and blanks stoul would accept. Leading zeros count towards the eight.
    bool ok = !digits.empty() && digits.size() <= 8 &&
              digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    // stoul reports bad text with exceptions of its own, which main does not catch, so it runs
    // only on text that passed the check.
    unsigned long value = ok ? std::stoul(digits, nullptr, 16) : 0;
    // With a max of FF, "100" is 256 and is refused as "wants a hex number up to FF, not '100'".
    if (!ok || value > max) {
        char limit[16];
        // A uint32_t has at most eight hex digits, so limit has room for them and the terminator.
        std::snprintf(limit, sizeof limit, "%X", max);
        throw Refusal{option + " wants a hex number up to " + limit + ", not '" + text + "'"};
    }
    return static_cast<uint32_t>(value);
}

uint32_t parse_count(const std::string& option, const std::string& text) {
    // Ten digits are what 4294967295 needs, and even 9999999999 fits an unsigned long long, so
    // stoull cannot throw; the comparison below then refuses 4294967296 and up. A sign, a blank or
    // a 0x prefix fails the digit check.
    bool ok = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
    unsigned long long value = ok ? std::stoull(text) : 0;
    if (!ok || value > UINT32_MAX) throw Refusal{option + " wants a decimal count up to 4294967295, not '" + text + "'"};
    return static_cast<uint32_t>(value);
}

// FIRST[-LAST]:NAME, the ports in hex.
qel::sim::PortClaim parse_port_claim(const std::string& option, const std::string& text) {
    // The first colon ends the range, so a name may hold colons of its own.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw Refusal{option + " wants FIRST[-LAST]:NAME, not '" + text + "'"};
    const std::string range = text.substr(0, colon);
    const size_t dash = range.find('-');
    qel::sim::PortClaim claim;
    // Without a dash, substr(0, npos) takes the whole range. "60-6F:abc" gives 0x60 to 0x6F, and
    // "60:abc" gives 0x60 for both ends. An empty side, as in "60-:abc", reaches parse_hex as
    // empty text and is refused there.
    claim.first = static_cast<uint16_t>(parse_hex(option, range.substr(0, dash), 0xFFFF));
    claim.last = dash == std::string::npos ? claim.first
                                           : static_cast<uint16_t>(parse_hex(option, range.substr(dash + 1), 0xFFFF));
    claim.name = text.substr(colon + 1);
    return claim;
}

using ValueSetter = std::function<void(BoardOptions&, const std::string& option, const std::string& value)>;
using FlagSetter = std::function<void(BoardOptions&)>;

// The table of options that take a value, built on the first call and shared by later ones. It has
// to be one map returned by reference, because parse_create compares an iterator from one call
// with end() from another. Setters that parse receive the option's name so that a refusal can
// quote it.
const std::map<std::string, ValueSetter>& value_options() {
    static const std::map<std::string, ValueSetter> options = {
        {"--chip", [](BoardOptions& o, const std::string&, const std::string& v) { o.chip = v; }},
        {"--window", [](BoardOptions& o, const std::string& n, const std::string& v) {
             // The limit is the largest value the cast keeps, so a number too wide is refused
             // instead of losing its upper digits. The other setters that cast pair limit and type
             // the same way; a field that changes width needs both changed.
             o.window = static_cast<uint16_t>(parse_hex(n, v, 0xFFFF)); }},
        {"--fill", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.fill = static_cast<uint8_t>(parse_hex(n, v, 0xFF)); }},
        {"--image", [](BoardOptions& o, const std::string&, const std::string& v) { o.image = v; }},
        {"--status", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.status = static_cast<uint8_t>(parse_hex(n, v, 0xFF)); }},
        {"--isp-busy", [](BoardOptions& o, const std::string& n, const std::string& v) { o.isp_busy = parse_count(n, v); }},
        {"--ibf", [](BoardOptions& o, const std::string& n, const std::string& v) { o.ibf = parse_count(n, v); }},
        {"--lpc", [](BoardOptions& o, const std::string& n, const std::string& v) { o.lpc40 = parse_hex(n, v, UINT32_MAX); }},
        {"--hc", [](BoardOptions& o, const std::string& n, const std::string& v) { o.hc = parse_hex(n, v, UINT32_MAX); }},
        {"--port92", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.port92 = static_cast<uint8_t>(parse_hex(n, v, 0xFF)); }},
        {"--bar0", [](BoardOptions& o, const std::string& n, const std::string& v) { o.bar0 = parse_hex(n, v, UINT32_MAX); }},
        {"--bar1", [](BoardOptions& o, const std::string& n, const std::string& v) { o.bar1 = parse_hex(n, v, UINT32_MAX); }},
        {"--isp-control", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.isp_control = static_cast<uint8_t>(parse_hex(n, v, 0xFF)); }},
        {"--reset-reg", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.reset_reg = static_cast<uint8_t>(parse_hex(n, v, 0xFF)); }},
        {"--jedec", [](BoardOptions& o, const std::string& n, const std::string& v) { o.jedec = parse_hex(n, v, 0xFFFFFF); }},
        {"--rems", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.rems = static_cast<uint16_t>(parse_hex(n, v, 0xFFFF)); }},
        {"--class0", [](BoardOptions& o, const std::string& n, const std::string& v) {
             // Class codes stop at 24 bits: 0C0310 passes, and 1000000 is the first value refused.
             o.class0 = parse_hex(n, v, 0xFFFFFF); }},
        {"--class1", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.class1 = parse_hex(n, v, 0xFFFFFF); }},
        {"--hc-revision", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.hc_revision = parse_hex(n, v, UINT32_MAX); }},
        {"--ohci-id", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.ohci_id = parse_hex(n, v, UINT32_MAX); }},
        {"--bridge-class", [](BoardOptions& o, const std::string& n, const std::string& v) {
             o.bridge_class = parse_hex(n, v, 0xFFFFFF); }},
        {"--ohci-driver", [](BoardOptions& o, const std::string&, const std::string& v) { o.ohci_driver = v; }},
        {"--port-driver", [](BoardOptions& o, const std::string& n, const std::string& v) {
             // parse_port_claim throws before the assignment, so a refused claim leaves the field
             // as it was. As an option may be given once, a command line carries one claim at
             // most.
             o.port_driver = parse_port_claim(n, v); }},
    };
    return options;
}

// The options that stand alone. Each setter only turns its field on, so leaving the option out is
// the way to keep the default. parse_create looks here first, so a name put in both tables would
// never take a value.
const std::map<std::string, FlagSetter>& flag_options() {
    static const std::map<std::string, FlagSetter> options = {
        {"--no-ec", [](BoardOptions& o) { o.no_ec = true; }},
        {"--ec-reset", [](BoardOptions& o) { o.ec_reset = true; }},
        {"--stuck-busy", [](BoardOptions& o) { o.stuck_busy = true; }},
        {"--slow", [](BoardOptions& o) { o.slow = true; }},
        {"--first-die", [](BoardOptions& o) { o.first_die = true; }},
        {"--wp", [](BoardOptions& o) { o.wp = true; }},
        {"--no-usb", [](BoardOptions& o) { o.no_usb = true; }},
        {"--no-bridge", [](BoardOptions& o) { o.no_bridge = true; }},
        {"--ohci-claimed", [](BoardOptions& o) { o.ohci_claimed = true; }},
    };
    return options;
}

// Walks the words from left to right, each an option or the value of the one before. Each setter
// writes a field of its own, so the order of options does not matter. Apart from repeats and the
// need for a chip, combinations are not judged here.
BoardOptions parse_create(const std::vector<std::string>& args) {
    BoardOptions options;
    std::set<std::string> seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Only options enter the set, since values are stepped over below: "--chip DA13 --chip
        // C215" is refused, while "--bar0 0 --bar1 0" is fine.
        if (!seen.insert(option).second) throw Refusal{option + " is given twice"};
        if (auto flag = flag_options().find(option); flag != flag_options().end()) {
            flag->second(options);
        } else if (auto value = value_options().find(option); value != value_options().end()) {
            // Has to come before args[++i], which would otherwise read past the end when the
            // option is the last word.
            if (i + 1 == args.size()) throw Refusal{option + " needs a value"};
            // Steps onto the value, and the loop's own increment steps past it. The value is taken
            // whatever it looks like: "--image --wp" names a file "--wp" and does not set the
            // flag.
            value->second(options, option, args[++i]);
        } else {
            throw Refusal{"unknown option '" + option + "'"};
        }
    }
    // An empty chip stands for none given, so an empty value after --chip ends here too.
    if (options.chip.empty()) throw Refusal{"create needs --chip CHIP (qelboard chips lists the models)"};
    return options;
}

int create(const std::vector<std::string>& args) {
    // A first word starting with "--" means the folder was left out: "create --chip DA13" is
    // refused instead of taking "--chip" as the folder.
    if (args.empty() || args[0].rfind("--", 0) == 0) throw Refusal{"create needs the board folder DIR first"};
    // The options are parsed to the end before create_board is called, so a bad option late in the
    // line still leaves the disk untouched.
    BoardOptions options = parse_create({args.begin() + 1, args.end()});
    // An empty string is success; any other text becomes the refusal's line, and so exit status 2.
    std::string error = qel::sim::create_board(args[0], options);
    if (!error.empty()) throw Refusal{error};
    return 0;
}

// Fails in two ways: a wrong number of arguments is a refusal, status 2, while a board that cannot
// be shown gives its error and status 1.
int show(const std::vector<std::string>& args) {
    if (args.size() != 1) throw Refusal{"show takes one board folder"};
    std::string error;
    std::optional<std::string> text = qel::sim::show_board(args[0], &error);
    if (!text) {
        std::fprintf(stderr, "qelboard: %s\n", error.c_str());
        return 1;
    }
    // fputs adds no newline and does not read a % in the text as a format.
    std::fputs(text->c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Settled before any command is looked at, so a request for help or the version ends with
    // status 0 and no command runs.
    const int asked = asked_for(argc, argv);
    if (asked != ASKS_NOTHING) {
        if (asked == ASKS_HELP) std::fputs(kHelp, stdout);
        else std::printf("qelboard %s\n", QEL_RELEASE);
        return 0;
    }
    try {
        // Must precede args[0] and the begin() + 1 below, both of which need at least one word.
        if (args.empty()) throw Refusal{std::string("no command; ") + kUsage};
        const std::string command = args[0];
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "create") return create(rest);
        if (command == "show") return show(rest);
        // With a further word after it, help matches nothing here and falls through to the unknown
        // command refusal; chips below does the same.
        if (command == "help" && rest.empty()) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (command == "chips" && rest.empty()) {
            std::fputs(qel::sim::list_chips().c_str(), stdout);
            return 0;
        }
        throw Refusal{"unknown command '" + command + "'; " + kUsage};
    } catch (const Refusal& refusal) {
        // Refusals go to standard error, so standard output carries only what was asked for.
        std::fprintf(stderr, "qelboard: %s\n", refusal.line.c_str());
        return 2;
    }
}
