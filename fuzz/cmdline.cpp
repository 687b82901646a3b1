// The qelflash command line: any argument vector is either accepted, with a
// command, a window that stays off the system ports, number settings that
// hold what was typed (never a value wrapped round) and a pre-reset command
// that cannot pulse the keyboard controller's lines, or refused with a
// reason; the file name always fits its buffer; the arguments are not
// changed.
#include "args.h"
#include "cmdline.h"
#include "qelflash.h"

#include <cstring>

namespace {

bool window_is_safe(WORD base) {
    const unsigned first = base, last = base + 3u;
    const unsigned system[][2] = {{0x000, 0x0FF}, {0x170, 0x177}, {0x1F0, 0x1F7}, {0x376, 0x376},
                                  {0x3F6, 0x3F7}, {0x4D0, 0x4D1}, {0xCF8, 0xCFF}};
    for (const auto& range : system) {
        if (first <= range[1] && last >= range[0]) return false;
    }
    return last <= 0xFFFF;
}

// A hexadecimal text's value without wrapping; anything past 32 bits is
// 2^32, which no setting holds.
uint64_t plain_value(const std::string& digits) {
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        if (value > 0xFFFFFFFFu) return uint64_t{1} << 32;
    }
    return value;
}

// The value each number switch has when the arguments were accepted: the
// last one given wins.
struct Typed {
    uint64_t from = 0, volume = 0, offset = 0, command = 0;
};

Typed typed_values(const std::vector<std::string>& args) {
    Typed t;
    for (size_t i = 2; i < args.size(); ++i) {
        std::string a = args[i];
        for (char& c : a) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        const std::string rest = a.size() > 2 ? a.substr(2) : "";
        if (a.starts_with("-F")) t.from = plain_value(rest);
        if (a.starts_with("-V")) t.volume = plain_value(rest);
        if (a.starts_with("-O")) t.offset = plain_value(rest);
        if (a.starts_with("-Y")) t.command = plain_value(rest);
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Args args(data, size, 24);
    std::vector<std::string> before;
    for (int i = 0; i < args.argc(); ++i) before.push_back(args.text(static_cast<size_t>(i)));
    RUN_SETTINGS S;
    CMDLINE_REFUSAL Why = {nullptr, nullptr};
    Default_Settings(&S);
    const BYTE accepted = Parse_Command_Line(args.argc(), args.argv(), &S, &Why);
    qelfuzz::check(accepted == 0 || accepted == 1);
    qelfuzz::check(std::memchr(FileName, 0, sizeof FileName) != nullptr);
    for (int i = 0; i < args.argc(); ++i) qelfuzz::check(args.argv()[i] == before[static_cast<size_t>(i)]);
    if (accepted) {
        qelfuzz::check(S.F_CmdID >= 1 && S.F_CmdID <= 6);
        qelfuzz::check(window_is_safe(S.KBCIndexIO_Addr));
        const Typed t = typed_values(before);
        qelfuzz::check(gStart_Addr == t.from && gOperation_Volume == t.volume && gFile_Offset == t.offset);
        qelfuzz::check(gCommand == t.command && gCommand <= 0x1FF);
        qelfuzz::check(S.ResetCmd <= 0x1FF && !(S.ResetCmd >= 0xF0 && S.ResetCmd <= 0xFF));
    } else {
        qelfuzz::check(Why.Reason != nullptr && *Why.Reason != 0);
        qelfuzz::check(Why.Argument == nullptr || std::strlen(Why.Argument) < 4096);
    }
    return 0;
}
