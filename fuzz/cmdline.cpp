// The qelflash command line: any argument vector is either accepted, with a
// command and a window that stays off the system ports, or refused with a
// reason; the file name always fits its buffer; the arguments are not
// changed.
#include "args.h"
#include "cmdline.h"
#include "qelflash.h"

#include <cstring>

namespace {

bool window_is_safe(WORD base) {
    const unsigned first = base, last = base + 3u;
    const unsigned system[][2] = {{0x00, 0x0F}, {0x60, 0x6F}, {0x70, 0x71}, {0x92, 0x92}, {0xCF8, 0xCFF}};
    for (const auto& range : system) {
        if (first <= range[1] && last >= range[0]) return false;
    }
    return last <= 0xFFFF;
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
        qelfuzz::check(S.F_CmdID >= 1 && S.F_CmdID <= 5);
        qelfuzz::check(window_is_safe(S.KBCIndexIO_Addr));
    } else {
        qelfuzz::check(Why.Reason != nullptr && *Why.Reason != 0);
        qelfuzz::check(Why.Argument == nullptr || std::strlen(Why.Argument) < 4096);
    }
    return 0;
}
