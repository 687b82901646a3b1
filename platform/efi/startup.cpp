/*
 * The platform services for a UEFI Shell application (x86-64): from the
 * firmware's entry to main, and from sys_exit back to the shell.
 *
 * Everything the layer takes from the firmware, and so everything a machine
 * (real firmware, OVMF, or a runner that serves a program of ours) must give
 * the tools:
 *
 * The entry: efi_main(ImageHandle, SystemTable), Microsoft x64 convention.
 * From the system table: ConIn, ConOut, StdErr, RuntimeServices,
 * BootServices.
 *
 * Boot services:
 *   SetWatchdogTimer(0, 0, 0, 0)  first of all: no reset in the middle of a flash
 *   HandleProtocol(ImageHandle, EFI_SHELL_PARAMETERS_PROTOCOL) once
 *   LocateProtocol(EFI_SHELL_PROTOCOL, 0, ...) once
 *   HandleProtocol(ImageHandle, EFI_LOADED_IMAGE_PROTOCOL) once, only when
 *     the shell's parameters are not there
 *   HandleProtocol(DeviceHandle, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) once, at
 *     the first file opened without the shell
 *   Stall(10000) once, at the first use of the clock, to calibrate the TSC;
 *     then Stall(ms * 1000) once per delay(ms), 0 ms included
 *   CheckEvent(shell's ExecutionBreak) once the tool holds interrupts
 *   FreePool of the EFI_FILE_INFO the shell's GetFileInfo gives
 *   Exit(ImageHandle, status, 0, 0) to end the run with the tool's status
 * Runtime services: GetTime(&time, 0) for the time of day.
 * ConOut->OutputString, StdErr->OutputString: the console (UCS-2, one call
 *   per piece of at most 256 characters); standard error also through
 *   ConOut when neither stream is redirected and StdErr is not ConOut.
 * ConIn->ReadKeyStroke: only to take a Ctrl-C (character 0x0003) out of the
 *   input queue once the execution-break event was seen.
 *
 * Protocols, by GUID:
 *   EFI_LOADED_IMAGE_PROTOCOL     5B1B31A1-9562-11D2-8E3F-00A0C969723B
 *     LoadOptions, LoadOptionsSize: the command line without the shell;
 *     DeviceHandle: the volume the program was loaded from
 *   EFI_SHELL_PARAMETERS_PROTOCOL 752F3136-4E16-4FDC-A22A-E5F46812F4CA
 *     Argc, Argv (UCS-2); StdOut, StdErr: screen or redirected file
 *   EFI_SHELL_PROTOCOL            6302D008-7F9B-4F30-87AC-60C9FEF5DA4E
 *     OpenFileByName (modes read; read+write; read+write+create), CloseFile,
 *     ReadFile, WriteFile, FlushFile, DeleteFile, GetFilePosition,
 *     SetFilePosition, GetFileSize, GetFileInfo, SetFileInfo (a rename: the
 *     same info with a new name in the same folder), ExecutionBreak.
 *     GetFilePosition on StdOut and StdErr tells a redirected stream (a
 *     file: it has a position) from the screen (unsupported).
 *   Without the shell, the same file operations on the program's own volume:
 *   EFI_SIMPLE_FILE_SYSTEM_PROTOCOL 964E5B22-6459-11D2-8E39-00A0C969723B
 *     OpenVolume once; the root is closed at the exit
 *   EFI_FILE_PROTOCOL (the root and each file opened from it)
 *     Open (the same three modes, no attributes), Close, Read, Write, Flush,
 *     Delete, GetPosition, SetPosition, GetInfo and SetInfo of
 *     EFI_FILE_INFO (09576E92-6D3F-11D2-8E39-00A0C969723B; a file's size
 *     and its renames, as above).
 *
 * Instructions beyond plain code: IN and OUT of 8 and 32 bits, RDTSC (in
 * clock_ms alone), CPUID 80000008h (the flat-memory entry, and nothing
 * else), and 32-bit loads and stores at the physical addresses of PCI
 * memory (memory is identity-mapped while boot services run).
 *
 * Without the shell (started as a boot option, or by the boot stick's
 * launcher) the command line comes from the load options, and the root of
 * the program's own volume is the current folder.
 */
#include "layer.h"

int main(int argc, char** argv);

namespace qel::efi {

EFI_HANDLE image;
EFI_SYSTEM_TABLE* system;
EFI_BOOT_SERVICES* boot;
EFI_SHELL_PROTOCOL* shell;
EFI_SHELL_PARAMETERS_PROTOCOL* parameters;

namespace {

// The status of a run the platform could not serve: the build gives each
// program its own (qelflash: 1, a refused command line; usbkeys: 2, the
// keyboard not switched), and a tool may set another.
int status_on_failure = QEL_EFI_FAIL_STATUS;

void find_shell()
{
    void* found = nullptr;
    if (boot->HandleProtocol(image, &kShellParametersGuid, &found) == kSuccess)
        parameters = static_cast<EFI_SHELL_PARAMETERS_PROTOCOL*>(found);
    found = nullptr;
    if (boot->LocateProtocol(&kShellGuid, nullptr, &found) == kSuccess)
        shell = static_cast<EFI_SHELL_PROTOCOL*>(found);
    // Files and the break event come from the shell that started us.
    if (!parameters) shell = nullptr;
}

}  // namespace

int fail_status() { return status_on_failure; }

EFI_LOADED_IMAGE_PROTOCOL* loaded_image()
{
    static EFI_LOADED_IMAGE_PROTOCOL* loaded;
    static bool asked;
    if (asked) return loaded;
    asked = true;
    void* found = nullptr;
    if (boot->HandleProtocol(image, &kLoadedImageGuid, &found) == kSuccess)
        loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(found);
    return loaded;
}

}  // namespace qel::efi

using namespace qel::efi;

extern "C" EFI_STATUS efi_main(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table)
{
    image = image_handle;
    system = table;
    boot = table->BootServices;
    // Firmware arms a 5-minute watchdog for an image started as a boot
    // option: its reset in the middle of a flash would leave the EC with
    // half a firmware.
    boot->SetWatchdogTimer(0, 0, 0, nullptr);
    find_shell();
    console_start();
    char** argv = nullptr;
#if QEL_EFI_READS_COMMAND_LINE
    int argc = command_line(&argv);
#else
    static char no_name[] = "";
    static char* no_arguments[] = {no_name, nullptr};
    int argc = 1;
    argv = no_arguments;
#endif
    sys_exit(main(argc, argv));
}

// The Windows GNU target calls this from main to run global constructors;
// the layer and the tools have none.
extern "C" void __main(void) {}

void sys_exit(int status)
{
    files_close_all();
    interrupts_finish();
    boot->Exit(image, static_cast<EFI_STATUS>(status & 0xFF), 0, nullptr);
    for (;;) {
    }
}

void platform_fail_status(int status) { status_on_failure = status; }

// No backend to close: the hardware is the machine's own.
void platform_close(void) {}
