// The programs a command can run, and what their exit statuses mean: the
// two tools' own meanings (QELFLASH fails with anything but 0; USBKEYS
// with 2, the keyboard not switched, as 1 only says it was disabled), and
// for any other program on the stick the firmware's rule, 0 for success.
#pragma once

#include "command_file.h"
#include "layer.h"

namespace qel::launcher {

struct Verdict {
    bool ok;
    const char* meaning;  // "the run completed"
};

Verdict judge(const char* program, efi::EFI_STATUS status);

// Says, for each program the commands name (once each), its size and
// CRC-32 on the stick (which tells one build from another), or that it is
// not on the stick; the number of those missing.
int describe_programs(const CommandFile& file);

}  // namespace qel::launcher
