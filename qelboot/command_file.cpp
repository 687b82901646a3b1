#include "command_file.h"

#include "log.h"

namespace qel::launcher {
namespace {

constexpr char kFileName[] = "QEL.CMD";
constexpr DWORD kFileMax = 8192;
constexpr int kNameMax = 8;  // of a program's name, before ".EFI"

char text[kFileMax + 1];

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool name_char(char c)
{
    c = upper(c);
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The program's file of a command's first word (NAME or NAME.EFI, any
// case), in capitals; false when the word is no such name.
bool program_file(const char* word, int length, char* file)
{
    int name = 0;
    while (name < length && name_char(word[name])) ++name;
    bool dot_efi = length == name + 4 && word[name] == '.' && upper(word[name + 1]) == 'E' &&
                   upper(word[name + 2]) == 'F' && upper(word[name + 3]) == 'I';
    if (name == 0 || name > kNameMax || (name != length && !dot_efi)) return false;
    for (int i = 0; i < name; ++i) file[i] = upper(word[i]);
    fmt_format(file + name, 5, ".EFI");
    return true;
}

// The first character that is neither printable ASCII nor a tab; -1 for none.
int not_ascii(const char* from, int length)
{
    for (int i = 0; i < length; ++i) {
        BYTE c = static_cast<BYTE>(from[i]);
        if (c >= 0x7F || (c < 0x20 && c != '\t')) return i;
    }
    return -1;
}

// The command of one line into *c: 1 when taken, 0 for a blank or comment
// line, -1 when refused (and said).
int take_line(int number, const char* from, int length, Command* c)
{
    int end = 0;
    while (end < length && from[end] != '#') ++end;
    int start = 0;
    while (start < end && is_blank(from[start])) ++start;
    while (end > start && is_blank(from[end - 1])) --end;
    if (start == end) return 0;
    int bad = not_ascii(from + start, end - start);
    if (bad >= 0) {
        say("QEL.CMD line %d: the byte %02X in column %d is not ASCII text\r\n", number,
            static_cast<BYTE>(from[start + bad]), start + bad + 1);
        return -1;
    }
    if (end - start > kLineMax) {
        say("QEL.CMD line %d: the command is longer than %d characters\r\n", number, kLineMax);
        return -1;
    }
    c->line = number;
    // A tab is a blank, shown as one: a UEFI screen shows none.
    for (int i = start; i < end; ++i) c->text[i - start] = from[i] == '\t' ? ' ' : from[i];
    c->text[end - start] = '\0';
    int word = 0;
    while (c->text[word] && !is_blank(c->text[word])) ++word;
    if (!program_file(c->text, word, c->program)) {
        say("QEL.CMD line %d: \"%s\" does not start with a program's name\r\n"
            "(a program of the stick's root: up to %d letters or digits, such as QELFLASH)\r\n", number, c->text,
            kNameMax);
        return -1;
    }
    if (same_program(c->program, "QELBOOT.EFI") || same_program(c->program, "BOOTX64.EFI")) {
        say("QEL.CMD line %d: %s is this launcher, which does not run itself\r\n", number, c->program);
        return -1;
    }
    c->arguments = word;
    while (is_blank(c->text[c->arguments])) ++c->arguments;
    return 1;
}

// What makes the whole file unreadable as ASCII lines: its size, or a
// byte-order mark of UTF-16, which an editor saving "Unicode" writes.
bool whole_file_refused(DWORD size)
{
    const BYTE* t = reinterpret_cast<const BYTE*>(text);
    if (size > kFileMax) {
        say("QEL.CMD is longer than %u bytes\r\n", kFileMax);
        return true;
    }
    if (size >= 2 && ((t[0] == 0xFF && t[1] == 0xFE) || (t[0] == 0xFE && t[1] == 0xFF))) {
        say("QEL.CMD is saved as UTF-16 (Unicode); save it as plain ASCII text\r\n");
        return true;
    }
    return false;
}

void take_lines(DWORD size, CommandFile* file)
{
    DWORD at = size >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF' ? 3 : 0;  // UTF-8's mark
    for (int number = 1; at < size; ++number) {
        DWORD end = at;
        while (end < size && text[end] != '\n') ++end;
        DWORD length = end - at;
        if (length > 0 && text[at + length - 1] == '\r') --length;
        static Command line;
        int taken = take_line(number, text + at, static_cast<int>(length), &line);
        if (taken > 0 && file->count == kCommandsMax) {
            say("QEL.CMD line %d: more than %d commands\r\n", number, kCommandsMax);
            taken = -1;
        }
        if (taken < 0) ++file->refused;
        if (taken > 0) file->commands[file->count++] = line;
        at = end + 1;
    }
}

}  // namespace

bool same_program(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

void read_commands(CommandFile* file)
{
    FHANDLE f = file_open(kFileName, "rb");
    if (f == FILE_NONE) return;
    DWORD size = file_read(f, text, sizeof text);
    file_close(f);
    file->found = true;
    if (whole_file_refused(size)) {
        ++file->refused;
        return;
    }
    take_lines(size, file);
}

}  // namespace qel::launcher
