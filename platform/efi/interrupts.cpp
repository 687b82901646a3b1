// Ctrl-C under the UEFI Shell: the shell signals its execution-break event
// and leaves the key (character 0x0003) in the input queue. Nothing stops
// the program; it asks. From interrupts_hold() on, the event is checked
// whenever the tool asks, and at the exit, and the key is taken out of the
// queue: a program that leaves either behind makes the shell abandon the
// script that started it.
#include "layer.h"

namespace qel::efi {
namespace {

constexpr CHAR16 kCtrlC = 0x0003;
constexpr int kKeysAtMost = 64;  // a queue never holds more

bool held;
bool seen;

// Checking the event clears it.
bool break_signalled()
{
    return shell && shell->ExecutionBreak && boot->CheckEvent(shell->ExecutionBreak) == kSuccess;
}

// Keys typed before the Ctrl-C go with it; those after it stay queued.
void take_key()
{
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = system->ConIn;
    EFI_INPUT_KEY key;
    for (int i = 0; in && i < kKeysAtMost; ++i) {
        if (in->ReadKeyStroke(in, &key) != kSuccess) return;
        if (key.UnicodeChar == kCtrlC) return;
    }
}

void poll()
{
    if (!held || !break_signalled()) return;
    seen = true;
    take_key();
}

}  // namespace

void interrupts_finish() { poll(); }

}  // namespace qel::efi

void interrupts_hold(void) { qel::efi::held = true; }

BYTE interrupt_pending(void)
{
    qel::efi::poll();
    return qel::efi::seen ? 1 : 0;
}
