// What the launcher asks of the machine beyond its files: the firmware's
// date and time and whether Secure Boot is on (for the log's header), a
// key within a bound, and the power-off at the end.
#pragma once

#include "layer.h"

namespace qel::launcher {

// "2027-01-02 16:32:20, firmware EDK II (revision 00010000)", then
// "Secure Boot off" (or on) on a line of its own.
void say_machine();

// The key pressed within seconds (its character; 0xFFFF for one without,
// such as F1), or 0 when none was.
efi::CHAR16 key_within(efi::UINTN seconds);
// The key pressed, however long that takes: for a machine that must stay
// on until a person acts.
efi::CHAR16 key_pressed();
// Keys typed while a program ran are not an answer to the next question.
void drop_typed_keys();

// The log closed, then the machine off (ResetSystem's shutdown); status is
// the run's, for a machine that reports it.
[[noreturn]] void power_off(efi::EFI_STATUS status);

}  // namespace qel::launcher
