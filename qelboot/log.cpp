#include "log.h"

#include "layer.h"
#include "volume.h"

#include <stdarg.h>

namespace qel::launcher {
namespace {

constexpr char kLogName[] = "QEL.LOG";

FHANDLE log = FILE_NONE;
const char* trouble = "QEL.LOG is not open";
char line[256];  // the line being written
DWORD held;

// Why the stick took no writing, by the firmware's answer.
const char* reason(efi::EFI_STATUS status)
{
    switch (status) {
        case efi::kVolumeFull: return "the stick is full";
        case efi::kWriteProtected: return "the stick is write-protected";
        case efi::kAccessDenied: return "QEL.LOG is read-only";
        default: return "the stick could not be written";
    }
}

void give_up()
{
    trouble = reason(efi::volume::last_error());
    file_close(log);
    log = FILE_NONE;
}

// The line held so far to the stick, then the file to its disk.
void write_held()
{
    if (log != FILE_NONE && held > 0 && (file_write(log, line, held) != held || efi::file_flush(log) != 0)) give_up();
    held = 0;
}

}  // namespace

bool log_open()
{
    log = efi::file_open_append(kLogName);
    if (log == FILE_NONE) trouble = reason(efi::volume::last_error());
    return log != FILE_NONE;
}

bool log_writing() { return log != FILE_NONE; }

const char* log_trouble() { return trouble; }

void log_append(const char* bytes, DWORD count)
{
    for (DWORD i = 0; i < count; ++i) {
        line[held++] = bytes[i];
        if (bytes[i] == '\n' || held == sizeof line) write_held();
    }
}

void say(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    DWORD length = fmt_vformat(text, sizeof text, format, args);
    va_end(args);
    if (length >= sizeof text) length = sizeof text - 1;
    con_printf("%s", text);
    log_append(text, length);
}

void log_flush() { write_held(); }

void log_close()
{
    write_held();
    if (log != FILE_NONE) file_close(log);
    log = FILE_NONE;
}

}  // namespace qel::launcher
