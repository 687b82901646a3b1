// Two names of one file, as DOS and FAT take names: case does not count,
// '\' and '/' both separate folders, and a part's trailing dots and blanks
// are dropped ("k0000800.bin." and "K0000800.BIN " are K0000800.BIN), so
// that a name spelled another way is never taken for another file. "." and
// ".." stay as they are. The DOS and UEFI layers both answer file_same so.
#include "platform.h"

namespace {

// The longest name either layer opens is shorter.
constexpr int kFoldedMax = 256;

bool separator(char c) { return c == '\\' || c == '/' || c == ':'; }

// name as the file system takes it into out; false when it does not fit.
bool fold_name(const char *name, char *out)
{
    int n = 0, part = 0;  // where the part being folded began in out
    for (;; ++name) {
        if (!*name || separator(*name)) {
            bool dots = (n - part == 1 && out[part] == '.') ||
                        (n - part == 2 && out[part] == '.' && out[part + 1] == '.');
            while (!dots && n > part && (out[n - 1] == '.' || out[n - 1] == ' ')) --n;
            if (!*name) break;
            if (n + 1 >= kFoldedMax) return false;
            out[n++] = *name == ':' ? ':' : '\\';
            part = n;
        } else {
            if (n + 1 >= kFoldedMax) return false;
            out[n++] = *name >= 'a' && *name <= 'z' ? static_cast<char>(*name - 32) : *name;
        }
    }
    out[n] = '\0';
    return true;
}

}  // namespace

BYTE file_same(const char *a, const char *b)
{
    char folded_a[kFoldedMax], folded_b[kFoldedMax];
    int n = 0;
    if (!fold_name(a, folded_a) || !fold_name(b, folded_b)) return 0;
    while (folded_a[n] && folded_a[n] == folded_b[n]) ++n;
    return folded_a[n] == folded_b[n] ? 1 : 0;
}
