#include "capture.h"

#include "layer.h"
#include "log.h"

namespace qel::launcher {
namespace {

using efi::CHAR16;
using efi::EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
using efi::EFI_STATUS;
using efi::UINT8;
using efi::UINTN;

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* screen;      // the firmware's ConOut
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* error_before;  // and its StdErr
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL recorder;

// The tools' words for an EC that must keep its power, looked for in what
// they print, however their strings are cut into calls.
constexpr char kKeepPower[] = "do not remove power";
int keep_power_matched;  // characters of kKeepPower matched so far
bool keep_power;

void watch_for_keep_power(const CHAR16* text)
{
    for (; *text && !keep_power; ++text) {
        if (*text != static_cast<CHAR16>(kKeepPower[keep_power_matched])) keep_power_matched = 0;
        if (*text == static_cast<CHAR16>(kKeepPower[keep_power_matched])) ++keep_power_matched;
        keep_power = kKeepPower[keep_power_matched] == '\0';
    }
}

// The log keeps ASCII; anything else the screen showed is a '?' there.
void log_string(const CHAR16* text)
{
    char bytes[128];
    DWORD n = 0;
    for (; *text; ++text) {
        bytes[n++] = *text < 0x80 ? static_cast<char>(*text) : '?';
        if (n == sizeof bytes) {
            log_append(bytes, n);
            n = 0;
        }
    }
    log_append(bytes, n);
}

EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text)
{
    EFI_STATUS status = screen->OutputString(screen, text);
    log_string(text);
    watch_for_keep_power(text);
    return status;
}

// Everything else is the screen's own.
EFI_STATUS reset(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINT8 extended) { return screen->Reset(screen, extended); }
EFI_STATUS test_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text)
{
    return screen->TestString(screen, text);
}
EFI_STATUS query_mode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode, UINTN* columns, UINTN* rows)
{
    return screen->QueryMode(screen, mode, columns, rows);
}
EFI_STATUS set_mode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode) { return screen->SetMode(screen, mode); }
EFI_STATUS set_attribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute)
{
    return screen->SetAttribute(screen, attribute);
}
EFI_STATUS clear_screen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*) { return screen->ClearScreen(screen); }
EFI_STATUS set_cursor_position(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN column, UINTN row)
{
    return screen->SetCursorPosition(screen, column, row);
}
EFI_STATUS enable_cursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINT8 visible) { return screen->EnableCursor(screen, visible); }

// The table's checksum after a change of it, as firmware keeps it.
void table_changed()
{
    efi::UINT32 crc = 0;
    efi::system->Hdr.CRC32 = 0;
    efi::boot->CalculateCrc32(efi::system, efi::system->Hdr.HeaderSize, &crc);
    efi::system->Hdr.CRC32 = crc;
}

}  // namespace

void capture_begin()
{
    screen = efi::system->ConOut;
    error_before = efi::system->StdErr;
    recorder = {reset,        output_string,       test_string,   query_mode,  set_mode,
                set_attribute, clear_screen, set_cursor_position, enable_cursor, screen->Mode};
    efi::system->ConOut = &recorder;
    efi::system->StdErr = &recorder;
    table_changed();
}

bool asked_to_keep_power() { return keep_power; }

void capture_end()
{
    efi::system->ConOut = screen;
    efi::system->StdErr = error_before;
    table_changed();
    log_flush();
}

}  // namespace qel::launcher
