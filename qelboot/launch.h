// Starting a program of the stick as the firmware starts one: loaded from
// the stick's root by its device path (the stick's own path and the file's
// name), given the command as its load options, the program's file name
// first as the shell gives it ("QELFLASH.EFI /DUMP BACKUP.BIN"), and run
// with its console captured (capture.h).
#pragma once

#include "layer.h"

namespace qel::launcher {

struct Launch {
    bool started;            // false: the firmware did not load it
    efi::EFI_STATUS status;  // the program's exit status; when not started, the firmware's refusal
};

Launch run_program(const char* file, const char* arguments);

// What the firmware's refusal to load a program means to a user.
const char* load_refusal(efi::EFI_STATUS status);

}  // namespace qel::launcher
