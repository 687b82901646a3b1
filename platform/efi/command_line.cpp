// The command line: the shell's argv (UCS-2) turned into the ASCII argv the
// tools take. Without the shell, the loaded image's load options hold the
// line, split as a DOS command tail is.
#include "command_tail.h"
#include "layer.h"

namespace qel::efi {
namespace {

constexpr int kTextMax = 1024;  // all arguments with their NULs
constexpr int kArgsMax = 64;

char text[kTextMax];
int used;
char* args[kArgsMax + 1];
char no_name[] = "";

bool is_ascii(CHAR16 c) { return c >= 0x01 && c <= 0x7F; }

// Copies a NUL-terminated UCS-2 string into text; a character that is not
// ASCII becomes '?' and clears *ascii. 0 when text is full.
char* take(const CHAR16* from, bool* ascii)
{
    char* start = text + used;
    for (;; ++from) {
        if (used == kTextMax) return nullptr;
        if (*from == 0) break;
        if (!is_ascii(*from)) *ascii = false;
        text[used++] = is_ascii(*from) ? static_cast<char>(*from) : '?';
    }
    text[used++] = '\0';
    return start;
}

const char* leaf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

[[noreturn]] void refuse(int position, const char* argument)
{
    con_eprintf("%s: argument %d (%s) is not ASCII:\nthe tools take ASCII arguments only\n",
                leaf(args[0]), position, argument);
    sys_exit(fail_status());
}

[[noreturn]] void too_long()
{
    con_eprintf("%s: the command line is longer than %d characters\n", leaf(args[0]), kTextMax);
    sys_exit(fail_status());
}

int from_shell()
{
    int argc = static_cast<int>(parameters->Argc > kArgsMax ? kArgsMax : parameters->Argc);
    bool ascii = true;
    args[0] = argc > 0 ? take(parameters->Argv[0], &ascii) : no_name;  // never examined
    if (!args[0]) args[0] = no_name;
    for (int i = 1; i < argc; ++i) {
        ascii = true;
        args[i] = take(parameters->Argv[i], &ascii);
        if (!args[i]) too_long();
        if (!ascii) refuse(i, args[i]);
    }
    if (argc == 0) argc = 1;
    args[argc] = nullptr;
    return argc;
}

bool ends_with_efi(const char* word)
{
    int n = 0;
    while (word[n]) ++n;
    if (n < 4) return false;
    const char* end = word + n - 4;
    return end[0] == '.' && (end[1] | 0x20) == 'e' && (end[2] | 0x20) == 'f' && (end[3] | 0x20) == 'i';
}

// The load options as a line of words. The shell and a boot option made with
// the program's path write the program's name first; a boot option whose
// data holds the arguments alone does not.
int from_load_options()
{
    args[0] = no_name;
    EFI_LOADED_IMAGE_PROTOCOL* loaded = loaded_image();
    if (!loaded) return 1;
    const CHAR16* options = static_cast<const CHAR16*>(loaded->LoadOptions);
    UINT32 count = options ? loaded->LoadOptionsSize / 2 : 0;
    if (count >= kTextMax) too_long();
    for (UINT32 i = 0; i < count && options[i]; ++i) {
        if (!is_ascii(options[i])) {
            con_eprintf("the load options are not ASCII: the tools take ASCII arguments only\n");
            sys_exit(fail_status());
        }
        text[i] = static_cast<char>(options[i]);
        used = static_cast<int>(i) + 1;
    }
    int words = platform::split_command_tail(text, used, args, kArgsMax - 1);
    if (words > 0 && ends_with_efi(args[0])) {
        args[words] = nullptr;
        return words;
    }
    for (int i = words; i > 0; --i) args[i] = args[i - 1];
    args[0] = no_name;
    args[words + 1] = nullptr;
    return words + 1;
}

}  // namespace

int command_line(char*** argv)
{
    int argc = parameters ? from_shell() : from_load_options();
    *argv = args;
    return argc;
}

}  // namespace qel::efi
