// EFI_SHELL_PROTOCOL: the shell's file functions, over the folder qelefi
// runs in (the volume FS0:, its root the shell's current folder), and its
// execution-break event. A name is read by FAT's rule (fat_names.h) and
// found in the folder without regard to case; a name two host entries
// answer to stops the run, since a FAT volume holds a name once.
#include "protocols.h"

#include "../efi_status.h"
#include "../fat_names.h"
#include "../text.h"
#include "host_entry.h"

#include <ctime>
#include <unistd.h>

namespace qel::efiemu {
namespace {

constexpr uint64_t kReadOnly = 0x01, kDirectory = 0x10, kArchive = 0x20;
constexpr uint32_t kShellMajor = 2, kShellMinor = 2;

// Without a slash rfind gives npos, npos + 1 is 0, and the whole name is returned.
std::string leaf_of(const std::string& host) { return host.substr(host.rfind('/') + 1); }

// The file behind a handle the shell gave; the run stops for any other,
// and for the console where the layer never uses it as a file.
HostFile* file_of(Machine& m, uint64_t handle, const char* service, bool console_too = false) {
    // A null result means the run has been stopped with its reason, so callers just return a
    // status.
    HostFile* f = m.files.get(handle);
    if (!f) {
        stop(m, std::string(service) + " of " + emu::hex(handle, 9) + ", a handle the shell did not give");
    } else if (f->kind == HostFile::console && !console_too) {
        stop(m, std::string(service) + " on the console is not served");
        f = nullptr;
    }
    return f;
}

bool read_u64(Machine& m, uint64_t address, uint64_t* value, const char* service) {
    if (guest_read(m, address, value, 8)) return true;
    stop(m, std::string(service) + ": the value at " + where(m, address) + " is not in the program's memory");
    return false;
}

// writable is true when the shell will fill the buffer, as in ReadFile; WriteFile passes false,
// since it takes data from it.
bool buffer_ok(Machine& m, uint64_t address, uint64_t size, bool writable, const char* service) {
    if (guest_owns(m, address, size, writable)) return true;
    stop(m, std::string(service) + ": the buffer of " + std::to_string(size) + " bytes at " + where(m, address) +
                " is not the program's memory");
    return false;
}

uint64_t open_file_by_name(Machine& m, const Args& a) {
    std::u16string name;
    if (!guest_string16(m, a[0], &name)) {
        stop(m, "OpenFileByName: the file name at " + where(m, a[0]) + " does not end in the program's memory");
        return status::kInvalidParameter;
    }
    uint64_t mode = a[2];
    // Three modes are accepted: read, read and write, and both with create. Writing without
    // reading, or creating without writing, is refused before the folder is searched.
    if (mode != kModeRead && mode != (kModeRead | kModeWrite) && mode != (kModeRead | kModeWrite | kModeCreate))
        return status::kInvalidParameter;
    std::vector<std::string> parts;
    emu::FolderEntry entry;
    if (split_fat_path(name, &parts)) entry = emu::find_in_folder("", parts);
    if (entry.kind == emu::FolderEntry::ambiguous) {
        stop(m, printable(name) + " names two files of the folder, " + entry.host + " and " + entry.other +
                    ": a FAT volume holds a name once");
        return status::kNotFound;
    }
    if (entry.kind == emu::FolderEntry::no_path) return status::kNotFound;
    uint64_t handle = 0;
    uint64_t result = m.files.open(entry, mode, &handle);
    // If the handle cannot be delivered, the program has no way to close it, so it is closed here.
    if (result == status::kSuccess && !answer64(m, a[1], handle, "OpenFileByName")) m.files.close(handle);
    return result;
}

uint64_t close_file(Machine& m, const Args& a) {
    // The console may be closed like a file, hence the true.
    if (file_of(m, a[0], "CloseFile", true)) m.files.close(a[0]);
    return status::kSuccess;
}

// a[1] points at the size: the buffer's capacity on entry, the bytes read on return. a[2] is the
// buffer.
uint64_t read_file(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "ReadFile");
    uint64_t size;
    // The order matters: the handle first, then the size, then the buffer check that uses it. The
    // first failure ends the chain, so one reason is given.
    if (!f || !read_u64(m, a[1], &size, "ReadFile") || !buffer_ok(m, a[2], size, true, "ReadFile"))
        return status::kInvalidParameter;
    if (f->kind == HostFile::folder) {
        stop(m, "ReadFile of a folder is not served");
        return status::kUnsupported;
    }
    // Allocated after buffer_ok has shown that the program owns that many bytes, which keeps a
    // wild size from reaching the allocation.
    std::vector<uint8_t> buffer(size);
    uint64_t result = m.files.read(*f, buffer.data(), &size);
    if (result == status::kSuccess) guest_write(m, a[2], buffer.data(), size);
    // A failed read reports 0 bytes, whatever read left in size.
    answer64(m, a[1], result == status::kSuccess ? size : 0, "ReadFile");
    return result;
}

uint64_t write_file(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "WriteFile");
    uint64_t size;
    if (!f || !read_u64(m, a[1], &size, "WriteFile") || !buffer_ok(m, a[2], size, false, "WriteFile"))
        return status::kInvalidParameter;
    std::vector<uint8_t> data(size);
    guest_read(m, a[2], data.data(), size);
    uint64_t result = m.files.write(*f, data.data(), &size);
    // Written back on failure too, unlike ReadFile's 0: size is whatever write left in it.
    answer64(m, a[1], size, "WriteFile");
    return result;
}

uint64_t delete_file(Machine& m, const Args& a) {
    return file_of(m, a[0], "DeleteFile") ? m.files.remove(a[0]) : status::kInvalidParameter;
}

uint64_t get_file_position(Machine& m, const Args& a) {
    // The console is accepted here, while SetFilePosition and GetFileSize stop the run on it.
    HostFile* f = file_of(m, a[0], "GetFilePosition", true);
    uint64_t position = 0;
    if (!f) return status::kInvalidParameter;
    uint64_t result = m.files.position(*f, &position);
    if (result == status::kSuccess) answer64(m, a[1], position, "GetFilePosition");
    return result;
}

uint64_t set_file_position(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "SetFilePosition");
    // a[1] is the position itself, not an address.
    return f ? m.files.set_position(*f, a[1]) : status::kInvalidParameter;
}

uint64_t flush_file(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "FlushFile");
    return f ? m.files.flush(*f) : status::kInvalidParameter;
}

uint64_t get_file_size(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "GetFileSize");
    uint64_t size = 0;
    if (!f) return status::kInvalidParameter;
    uint64_t result = m.files.size(*f, &size);
    if (result == status::kSuccess) answer64(m, a[1], size, "GetFileSize");
    return result;
}

uefi::EFI_TIME efi_time_of(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return efi_time(t);
}

// The file's EFI_FILE_INFO in pool memory, or 0 when nothing is known of it
// (an entry that is not a file to the program) or the pool is full.
uint64_t get_file_info(Machine& m, const Args& a) {
    // The shell returns a pointer here, not a status, so a bad handle gives 0 as well, after the
    // stop.
    HostFile* f = file_of(m, a[0], "GetFileInfo");
    struct stat st;
    if (!f || !m.files.stat(*f, &st)) return 0;
    std::u16string name = ucs2_of(leaf_of(f->host));
    // The name follows the fixed part in UTF-16 with its terminator: A.TXT adds 2 * (5 + 1) = 12
    // bytes.
    size_t size = uefi::kFileInfoFixed + 2 * (name.size() + 1);
    // The program holds the block from here and returns it with FreePool; until then it stays in
    // the pool's map.
    uint64_t address = m.pool.allocate(size);
    if (!address) return 0;
    bool folder = f->kind == HostFile::folder;
    bool read_only = emu::host_is_link(f->host) || ::access(f->host.c_str(), W_OK) != 0;
    Bytes info(size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, Size), size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, FileSize), folder ? 0 : st.st_size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, PhysicalSize), folder ? 0 : st.st_blocks * 512ull);
    // POSIX struct stat has no creation time, so the modification time stands in.
    info.put(offsetof(uefi::EFI_FILE_INFO, CreateTime), efi_time_of(st.st_mtime));
    info.put(offsetof(uefi::EFI_FILE_INFO, LastAccessTime), efi_time_of(st.st_atime));
    info.put(offsetof(uefi::EFI_FILE_INFO, ModificationTime), efi_time_of(st.st_mtime));
    // The conditional binds last: a folder gets kDirectory alone, without the read-only bit; a
    // file gets 0x20, or 0x21 when read-only.
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, Attribute),
                       folder ? kDirectory : kArchive | (read_only ? kReadOnly : 0));
    std::memcpy(info.data.data() + uefi::kFileInfoFixed, name.c_str(), 2 * (name.size() + 1));
    uc_mem_write(m.uc, address, info.data.data(), size);
    return address;
}

// What SetFileInfo serves: a new name for a file within its folder and a
// new size. A folder keeps its name; nothing changes kind.
uint64_t set_file_info(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "SetFileInfo");
    uefi::EFI_FILE_INFO fixed;
    std::u16string name;
    if (!f) return status::kInvalidParameter;
    if (!guest_read(m, a[1], &fixed, uefi::kFileInfoFixed) ||
        !guest_string16(m, a[1] + uefi::kFileInfoFixed, &name)) {
        stop(m, "SetFileInfo: the information at " + where(m, a[1]) + " is not in the program's memory");
        return status::kInvalidParameter;
    }
    std::vector<std::string> parts;
    bool folder = (fixed.Attribute & kDirectory) != 0;
    // Separators and colons are refused before the split, so a rename cannot leave the folder. The
    // size test comes before parts[0] is used, and the later uses of parts[0] depend on one_name
    // being true.
    bool one_name = name.find_first_of(u"\\/:") == std::u16string::npos && split_fat_path(name, &parts) &&
                    parts.size() == 1 && fat_name_valid(parts[0]);
    // A folder accepts a request that keeps its kind and its name, compared with case.
    if (f->kind == HostFile::folder) return folder && one_name && parts[0] == leaf_of(f->host) ? status::kSuccess : status::kAccessDenied;
    if (f->kind != HostFile::file || folder || !one_name) return status::kAccessDenied;
    // The rename comes before the size change. If it fails, the size is left alone; if truncate
    // fails afterwards, the new name stays.
    if (parts[0] != leaf_of(f->host)) {
        uint64_t renamed = m.files.rename(*f, parts[0]);
        if (renamed != status::kSuccess) return renamed;
    }
    uint64_t size = 0;
    m.files.size(*f, &size);
    // An unchanged size skips truncate, so a plain rename does not touch the file's length.
    return fixed.FileSize == size ? status::kSuccess : m.files.truncate(*f, fixed.FileSize);
}

// The protocol has no header: position times 8 is the offset, so GetFileInfo, slot 22, lies at
// 176. Keep the names without handlers, since the offsets of later fields depend on their count.
constexpr Field kFields[] = {
    {"Execute"}, {"GetEnv"}, {"SetEnv"}, {"GetAlias"}, {"SetAlias"}, {"GetHelpText"}, {"GetDevicePathFromMap"},
    {"GetMapFromDevicePath"}, {"GetDevicePathFromFilePath"}, {"GetFilePathFromDevicePath"}, {"SetMap"},
    {"GetCurDir"}, {"SetCurDir"}, {"OpenFileList"}, {"FreeFileList"}, {"RemoveDupInFileList"}, {"BatchIsActive"},
    {"IsRootShell"}, {"EnablePageBreak"}, {"DisablePageBreak"}, {"GetPageBreak"}, {"GetDeviceName"},
    {"GetFileInfo", get_file_info, 1}, {"SetFileInfo", set_file_info, 2}, {"OpenFileByName", open_file_by_name, 3},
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
