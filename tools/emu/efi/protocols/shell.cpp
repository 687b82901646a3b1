// EFI_SHELL_PROTOCOL: the shell's file functions, over the folder qelefi
// runs in (the volume FS0:, its root the shell's current folder), and its
// execution-break event. A name is read by FAT's rule (fat_names.h) and
// found in the folder without regard to case; a name two host entries
// answer to stops the run, since a FAT volume holds a name once.
#include "volume_files.h"

#include "../efi_status.h"
#include "../fat_names.h"

namespace qel::efiemu {
namespace {

constexpr uint32_t kShellMajor = 2, kShellMinor = 2;

uint64_t open_file_by_name(Machine& m, const Args& a) {
    std::u16string name;
    if (!guest_string16(m, a[0], &name)) {
        stop(m, "OpenFileByName: the file name at " + where(m, a[0]) + " does not end in the program's memory");
        return status::kInvalidParameter;
    }
    std::vector<std::string> parts;
    if (!split_fat_path(name, &parts)) parts.clear();  // no path: not found
    return open_parts(m, parts, name, a[2], a[1], "OpenFileByName");
}

uint64_t get_file_size(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "GetFileSize");
    uint64_t size = 0;
    if (!f) return status::kInvalidParameter;
    uint64_t result = m.files.size(*f, &size);
    if (result == status::kSuccess) answer64(m, a[1], size, "GetFileSize");
    return result;
}

// The file's EFI_FILE_INFO in pool memory, or 0 when nothing is known of it
// (an entry that is not a file to the program) or the pool is full.
uint64_t get_file_info(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "GetFileInfo");
    std::vector<uint8_t> info = f ? file_info(m, *f) : std::vector<uint8_t>{};
    uint64_t address = info.empty() ? 0 : m.pool.allocate(info.size());
    if (address) uc_mem_write(m.uc, address, info.data(), info.size());
    return address;
}

uint64_t set_file_info_by_handle(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "SetFileInfo");
    return f ? set_file_info(m, *f, a[1], "SetFileInfo") : status::kInvalidParameter;
}

constexpr Field kFields[] = {
    {"Execute"}, {"GetEnv"}, {"SetEnv"}, {"GetAlias"}, {"SetAlias"}, {"GetHelpText"}, {"GetDevicePathFromMap"},
    {"GetMapFromDevicePath"}, {"GetDevicePathFromFilePath"}, {"GetFilePathFromDevicePath"}, {"SetMap"},
    {"GetCurDir"}, {"SetCurDir"}, {"OpenFileList"}, {"FreeFileList"}, {"RemoveDupInFileList"}, {"BatchIsActive"},
    {"IsRootShell"}, {"EnablePageBreak"}, {"DisablePageBreak"}, {"GetPageBreak"}, {"GetDeviceName"},
    {"GetFileInfo", get_file_info, 1}, {"SetFileInfo", set_file_info_by_handle, 2}, {"OpenFileByName", open_file_by_name, 3},
    {"CloseFile", close_file, 1}, {"CreateFile"}, {"ReadFile", read_file, 3}, {"WriteFile", write_file, 3},
    {"DeleteFile", delete_file, 1}, {"DeleteFileByName"}, {"GetFilePosition", get_file_position, 2},
    {"SetFilePosition", set_file_position, 2}, {"FlushFile", flush_file, 1}, {"FindFiles"}, {"FindFilesInDir"},
    {"GetFileSize", get_file_size, 2}, {"OpenRoot"}, {"OpenRootByHandle"},
};
// Shell 2.1 and later, after ExecutionBreak and the version.
constexpr Field kLaterFields[] = {{"RegisterGuidName"}, {"GetGuidName"}, {"GetGuidFromName"}, {"GetEnvEx"}};

// With 39 fields, kBreak is 312, kVersion 320 and kLater 328. The version's two 32-bit halves fill
// the 8 bytes between.
constexpr size_t kBreak = 8 * std::size(kFields), kVersion = kBreak + 8, kLater = kVersion + 8;

// One spelling serves both lookups through #name, so a field cannot be compared with another's
// offset. A name missing from kFields makes the left side wrap to a huge number, and the assertion
// fails.
#define QEL_SAME_SLOT(name) static_assert(8 * slot(kFields, #name) == offsetof(uefi::EFI_SHELL_PROTOCOL, name))
QEL_SAME_SLOT(GetFileInfo);
QEL_SAME_SLOT(SetFileInfo);
QEL_SAME_SLOT(OpenFileByName);
QEL_SAME_SLOT(CloseFile);
QEL_SAME_SLOT(ReadFile);
QEL_SAME_SLOT(WriteFile);
QEL_SAME_SLOT(DeleteFile);
QEL_SAME_SLOT(GetFilePosition);
QEL_SAME_SLOT(SetFilePosition);
QEL_SAME_SLOT(FlushFile);
QEL_SAME_SLOT(GetFileSize);
#undef QEL_SAME_SLOT
static_assert(kBreak == offsetof(uefi::EFI_SHELL_PROTOCOL, ExecutionBreak));
static_assert(kVersion == offsetof(uefi::EFI_SHELL_PROTOCOL, MajorVersion));

}  // namespace

uint64_t install_shell(Machine& m) {
    Bytes protocol(kLater + 8 * std::size(kLaterFields));
    // The program passes this value back to CheckEvent, which compares it with kBreakEvent.
    protocol.put<uint64_t>(kBreak, kBreakEvent);
    protocol.put<uint32_t>(kVersion, kShellMajor);
    protocol.put<uint32_t>(kVersion + 4, kShellMinor);
    uint64_t address = protocol.place(m);
    // Two calls, because the event and the version sit between the two tables; both need the
    // address that place returned.
    lay_out(m, address, "EFI_SHELL_PROTOCOL", kFields);
    lay_out(m, address + kLater, "EFI_SHELL_PROTOCOL", kLaterFields);
    return address;
}

}  // namespace qel::efiemu
