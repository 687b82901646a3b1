#include "machine.h"

#include "log.h"

namespace qel::launcher {
namespace {

using namespace efi;

constexpr int kKeysAtMost = 64;  // a queue never holds more

// The firmware's own name, in ASCII, for the log.
void vendor(char* out, int cap)
{
    int n = 0;
    for (const CHAR16* c = system->FirmwareVendor; c && *c && n + 1 < cap; ++c)
        out[n++] = *c >= 0x20 && *c < 0x7F ? static_cast<char>(*c) : '?';
    out[n] = '\0';
}

const char* secure_boot()
{
    UINT8 on = 0;
    UINTN size = sizeof on;
    EFI_STATUS status = system->RuntimeServices->GetVariable(u"SecureBoot", &kGlobalVariableGuid, nullptr, &size, &on);
    if (status == kNotFound) return "off (this firmware has none)";
    if (status != kSuccess || size != 1) return "unknown";
    return on ? "on" : "off";
}

}  // namespace

void say_machine()
{
    EFI_TIME now = {};
    if (system->RuntimeServices->GetTime(&now, nullptr) != kSuccess) now = EFI_TIME{};
    char name[48];
    vendor(name, sizeof name);
    say("%04u-%02u-%02u %02u:%02u:%02u, firmware %s (revision %08lX)\r\nSecure Boot %s\r\n", now.Year, now.Month,
        now.Day, now.Hour, now.Minute, now.Second, name, system->FirmwareRevision, secure_boot());
}

// The wait is the firmware's: the keyboard's event or a timer's, whichever
// comes first.
CHAR16 key_within(UINTN seconds)
{
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = system->ConIn;
    EFI_EVENT timer = nullptr;
    if (!in || boot->CreateEvent(kEventTimer, 0, nullptr, nullptr, &timer) != kSuccess) return 0;
    CHAR16 key = 0;
    if (boot->SetTimer(timer, kTimerRelative, seconds * 1000 * kTimerUnitsPerMs) == kSuccess) {
        EFI_EVENT events[2] = {in->WaitForKey, timer};
        UINTN index = 1;
        EFI_INPUT_KEY typed;
        while (!key && boot->WaitForEvent(2, events, &index) == kSuccess && index == 0)
            if (in->ReadKeyStroke(in, &typed) == kSuccess) key = typed.UnicodeChar ? typed.UnicodeChar : 0xFFFF;
    }
    boot->CloseEvent(timer);
    return key;
}

CHAR16 key_pressed()
{
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = system->ConIn;
    EFI_INPUT_KEY typed;
    UINTN index = 0;
    if (!in) return 0;
    while (boot->WaitForEvent(1, &in->WaitForKey, &index) == kSuccess)
        if (in->ReadKeyStroke(in, &typed) == kSuccess) return typed.UnicodeChar ? typed.UnicodeChar : 0xFFFF;
    return 0;
}

void drop_typed_keys()
{
    EFI_INPUT_KEY typed;
    for (int i = 0; system->ConIn && i < kKeysAtMost; ++i)
        if (system->ConIn->ReadKeyStroke(system->ConIn, &typed) != kSuccess) return;
}

void power_off(EFI_STATUS status)
{
    log_close();
    files_close_all();
    system->RuntimeServices->ResetSystem(kResetShutdown, status, 0, nullptr);
    for (;;) {
    }
}

}  // namespace qel::launcher
