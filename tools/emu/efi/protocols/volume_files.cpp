#include "volume_files.h"

#include "../efi_status.h"
#include "../fat_names.h"
#include "../text.h"
#include "host_entry.h"

#include <ctime>
#include <unistd.h>

namespace qel::efiemu {
namespace {

constexpr uint64_t kReadOnly = 0x01, kDirectory = 0x10, kArchive = 0x20;

std::string leaf_of(const std::string& host) { return host.substr(host.rfind('/') + 1); }

bool read_u64(Machine& m, uint64_t address, uint64_t* value, const char* service) {
    if (guest_read(m, address, value, 8)) return true;
    stop(m, std::string(service) + ": the value at " + where(m, address) + " is not in the program's memory");
    return false;
}

bool buffer_ok(Machine& m, uint64_t address, uint64_t size, bool writable, const char* service) {
    if (guest_owns(m, address, size, writable)) return true;
    stop(m, std::string(service) + ": the buffer of " + std::to_string(size) + " bytes at " + where(m, address) +
                " is not the program's memory");
    return false;
}

uefi::EFI_TIME efi_time_of(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    return efi_time(t);
}

}  // namespace

HostFile* file_of(Machine& m, uint64_t handle, const char* service, bool console_too) {
    HostFile* f = m.files.get(handle);
    if (!f) {
        stop(m, std::string(service) + " of " + emu::hex(handle, 9) + ", a file handle the firmware did not give");
    } else if (f->kind == HostFile::console && !console_too) {
        stop(m, std::string(service) + " on the console is not served");
        f = nullptr;
    }
    return f;
}

emu::FolderEntry volume_entry(Machine& m, const std::vector<std::string>& parts, const std::u16string& name) {
    emu::FolderEntry entry = emu::find_in_folder("", parts);
    if (entry.kind == emu::FolderEntry::ambiguous)
        stop(m, printable(name) + " names two files of the folder, " + entry.host + " and " + entry.other +
                    ": a FAT volume holds a name once");
    return entry;
}

uint64_t open_parts(Machine& m, const std::vector<std::string>& parts, const std::u16string& name, uint64_t mode,
                    uint64_t answer, const char* service) {
    if (mode != kModeRead && mode != (kModeRead | kModeWrite) && mode != (kModeRead | kModeWrite | kModeCreate))
        return status::kInvalidParameter;
    emu::FolderEntry entry = volume_entry(m, parts, name);
    if (entry.kind == emu::FolderEntry::ambiguous || entry.kind == emu::FolderEntry::no_path) return status::kNotFound;
    uint64_t handle = 0;
    uint64_t result = m.files.open(entry, mode, &handle);
    if (result == status::kSuccess && !answer64(m, answer, handle, service)) m.files.close(handle);
    return result;
}

uint64_t close_file(Machine& m, const Args& a) {
    if (file_of(m, a[0], "CloseFile", true)) m.files.close(a[0]);
    return status::kSuccess;
}

uint64_t read_file(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "ReadFile");
    uint64_t size;
    if (!f || !read_u64(m, a[1], &size, "ReadFile") || !buffer_ok(m, a[2], size, true, "ReadFile"))
        return status::kInvalidParameter;
    if (f->kind == HostFile::folder) {
        stop(m, "ReadFile of a folder is not served");
        return status::kUnsupported;
    }
    std::vector<uint8_t> buffer(size);
    uint64_t result = m.files.read(*f, buffer.data(), &size);
    if (result == status::kSuccess) guest_write(m, a[2], buffer.data(), size);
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
    answer64(m, a[1], size, "WriteFile");
    return result;
}

uint64_t delete_file(Machine& m, const Args& a) {
    return file_of(m, a[0], "DeleteFile") ? m.files.remove(a[0]) : status::kInvalidParameter;
}

uint64_t get_file_position(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "GetFilePosition", true);
    uint64_t position = 0;
    if (!f) return status::kInvalidParameter;
    uint64_t result = m.files.position(*f, &position);
    if (result == status::kSuccess) answer64(m, a[1], position, "GetFilePosition");
    return result;
}

uint64_t set_file_position(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "SetFilePosition");
    return f ? m.files.set_position(*f, a[1]) : status::kInvalidParameter;
}

uint64_t flush_file(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "FlushFile");
    return f ? m.files.flush(*f) : status::kInvalidParameter;
}

std::vector<uint8_t> file_info(Machine& m, HostFile& f) {
    struct stat st;
    if (!m.files.stat(f, &st)) return {};
    std::u16string name = ucs2_of(leaf_of(f.host));
    size_t size = uefi::kFileInfoFixed + 2 * (name.size() + 1);
    bool folder = f.kind == HostFile::folder;
    bool read_only = emu::host_is_link(f.host) || ::access(f.host.empty() ? "." : f.host.c_str(), W_OK) != 0;
    Bytes info(size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, Size), size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, FileSize), folder ? 0 : st.st_size);
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, PhysicalSize), folder ? 0 : st.st_blocks * 512ull);
    info.put(offsetof(uefi::EFI_FILE_INFO, CreateTime), efi_time_of(st.st_mtime));
    info.put(offsetof(uefi::EFI_FILE_INFO, LastAccessTime), efi_time_of(st.st_atime));
    info.put(offsetof(uefi::EFI_FILE_INFO, ModificationTime), efi_time_of(st.st_mtime));
    info.put<uint64_t>(offsetof(uefi::EFI_FILE_INFO, Attribute),
                       folder ? kDirectory : kArchive | (read_only ? kReadOnly : 0));
    std::memcpy(info.data.data() + uefi::kFileInfoFixed, name.c_str(), 2 * (name.size() + 1));
    return info.data;
}

// A folder keeps its name; nothing changes kind.
uint64_t set_file_info(Machine& m, HostFile& f, uint64_t address, const char* service) {
    uefi::EFI_FILE_INFO fixed;
    std::u16string name;
    if (!guest_read(m, address, &fixed, uefi::kFileInfoFixed) ||
        !guest_string16(m, address + uefi::kFileInfoFixed, &name)) {
        stop(m, std::string(service) + ": the information at " + where(m, address) + " is not in the program's memory");
        return status::kInvalidParameter;
    }
    std::vector<std::string> parts;
    bool folder = (fixed.Attribute & kDirectory) != 0;
    bool one_name = name.find_first_of(u"\\/:") == std::u16string::npos && split_fat_path(name, &parts) &&
                    parts.size() == 1 && fat_name_valid(parts[0]);
    if (f.kind == HostFile::folder)
        return folder && one_name && parts[0] == leaf_of(f.host) ? status::kSuccess : status::kAccessDenied;
    if (f.kind != HostFile::file || folder || !one_name) return status::kAccessDenied;
    if (parts[0] != leaf_of(f.host)) {
        uint64_t renamed = m.files.rename(f, parts[0]);
        if (renamed != status::kSuccess) return renamed;
    }
    uint64_t size = 0;
    m.files.size(f, &size);
    return fixed.FileSize == size ? status::kSuccess : m.files.truncate(f, fixed.FileSize);
}

}  // namespace qel::efiemu
