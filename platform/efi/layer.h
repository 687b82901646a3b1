// What the files of the UEFI layer share: the firmware's tables as found at
// the entry, and the few functions one file offers another. startup.cpp
// lists every firmware service the layer calls.
#pragma once

#include "efi.h"
#include "platform.h"

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4,
              "the tools' BYTE, WORD and DWORD must be 8, 16 and 32 bits");

namespace qel::efi {

// Set at the entry, before anything else runs.
extern EFI_HANDLE image;
extern EFI_SYSTEM_TABLE* system;
extern EFI_BOOT_SERVICES* boot;
// The shell's protocols; 0 when the program was started without the shell.
extern EFI_SHELL_PROTOCOL* shell;
extern EFI_SHELL_PARAMETERS_PROTOCOL* parameters;

// The fail status platform_fail_status set (the build's default otherwise).
int fail_status();

// The program's own EFI_LOADED_IMAGE_PROTOCOL, asked for once; 0 when the
// firmware gives none.
EFI_LOADED_IMAGE_PROTOCOL* loaded_image();

// argc, with argv filled (each argument ASCII, NUL-terminated, argv[argc]
// null); ends the run with one line when an argument is not ASCII.
int command_line(char*** argv);

// The console's two streams learn whether they go to a screen (bare "\n"
// shown as "\r\n", tabs expanded; standard error on ConOut's screen too) or
// to a file (bytes kept as printed).
void console_start();

void files_close_all();   // replacing files not committed are discarded; the volume closed

// For the boot stick's launcher, beyond the tools' two modes: name opened
// for writing at its end (made when missing), and what was written to a
// file put on the disk now. The layer's other file functions take either.
FHANDLE file_open_append(const char* name);
int file_flush(FHANDLE f);
void interrupts_finish(); // a Ctrl-C that came takes its key out of the queue

}  // namespace qel::efi
