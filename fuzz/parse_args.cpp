// usbkeys' parse_args: any argument vector gives 1 with at most one action,
// or 0 with no action; every argument comes back lower-cased and otherwise
// unchanged.
#include "args.h"
#include "parsearg.h"

#include <cctype>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Args args(data, size, 24);
    std::vector<std::string> lowered;
    for (int i = 0; i < args.argc(); ++i) {
        std::string t = args.text(static_cast<size_t>(i));
        if (i > 0) {
            for (char& c : t) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        lowered.push_back(t);
    }
    ACTION_INFO info;
    info.act_t = ACT_D;
    const BYTE result = parse_args(args.argc(), args.argv(), &info);
    qelfuzz::check(result == 0 || result == 1);
    qelfuzz::check(info.act_t == ACT_N || info.act_t == ACT_E || info.act_t == ACT_D);
    if (result == 0) qelfuzz::check(info.act_t == ACT_N);
    if (args.argc() > 2 && result == 1) qelfuzz::check(false);  // two options always conflict
    if (args.argc() > 1) {
        for (int i = 0; i < args.argc(); ++i) qelfuzz::check(args.argv()[i] == lowered[static_cast<size_t>(i)]);
    }
    return 0;
}
