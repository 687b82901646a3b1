// EFI_FILE_PROTOCOL: the volume's files and folders as a program without
// the shell opens them, from the root OpenVolume gives. Every open file has
// an instance of its own in the firmware's memory (its handle), all of them
// pointing at the same entry points; most are the shell's file functions
// under another name (volume_files.h). A name is taken relative to the
// folder it is opened from, or from the root after a leading "\", by FAT's
// rule; a volume's name ("fs0:") is no part of a FAT name.
#include "volume_files.h"

#include "../efi_status.h"
#include "../fat_names.h"

namespace qel::efiemu {
namespace {

constexpr uint64_t kRevision2 = 0x00020000;

// The parts of a folder's place on the host, from the root.
std::vector<std::string> parts_of(const std::string& host) {
    std::vector<std::string> parts;
    for (size_t start = 0; start < host.size();) {
        size_t end = host.find('/', start);
        if (end == std::string::npos) end = host.size();
        parts.push_back(host.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

uint64_t open(Machine& m, const Args& a) {
    HostFile* from = file_of(m, a[0], "Open");
    std::u16string name;
    if (!from) return status::kInvalidParameter;
    if (!guest_string16(m, a[2], &name)) {
        stop(m, "Open: the file name at " + where(m, a[2]) + " does not end in the program's memory");
        return status::kInvalidParameter;
    }
    if (a[4] != 0) {
        stop(m, "Open with attributes " + emu::hex(a[4], 2) + " is not served (the layer makes plain files)");
        return status::kUnsupported;
    }
    std::vector<std::string> parts;
    bool from_root = !name.empty() && (name[0] == u'\\' || name[0] == u'/');
    if (from->kind == HostFile::folder && split_volume_path(name, &parts)) {
        std::vector<std::string> below = from_root ? std::vector<std::string>{} : parts_of(from->host);
        parts.insert(parts.begin(), below.begin(), below.end());
    } else {
        parts.clear();  // no path: not found
    }
    return open_parts(m, parts, name, a[3], a[1], "Open");
}

bool file_info_type(Machine& m, uint64_t address, const char* service) {
    uint8_t guid[16];
    if (!guid_at(m, address, guid, service)) return false;
    if (std::memcmp(guid, &uefi::kFileInfoGuid, 16) == 0) return true;
    stop(m, std::string(service) + " of information " + guid_name(guid) + " is not served (only EFI_FILE_INFO)");
    return false;
}

// The information, or BUFFER_TOO_SMALL with the size it needs.
uint64_t get_info(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "GetInfo");
    uint64_t room = 0;
    if (!f || !file_info_type(m, a[1], "GetInfo")) return status::kInvalidParameter;
    if (!guest_read(m, a[2], &room, 8)) {
        stop(m, "GetInfo: the buffer's size at " + where(m, a[2]) + " is not in the program's memory");
        return status::kInvalidParameter;
    }
    std::vector<uint8_t> info = file_info(m, *f);
    if (info.empty()) return status::kAccessDenied;
    if (!answer64(m, a[2], info.size(), "GetInfo")) return status::kInvalidParameter;
    if (room < info.size()) return status::kBufferTooSmall;
    return answer_at(m, a[3], info.data(), info.size(), "GetInfo") ? status::kSuccess : status::kInvalidParameter;
}

uint64_t set_info(Machine& m, const Args& a) {
    HostFile* f = file_of(m, a[0], "SetInfo");
    if (!f || !file_info_type(m, a[1], "SetInfo")) return status::kInvalidParameter;
    return set_file_info(m, *f, a[3], "SetInfo");
}

constexpr Field kFields[] = {
    {"Open", open, 5}, {"Close", close_file, 1}, {"Delete", delete_file, 1}, {"Read", read_file, 3},
    {"Write", write_file, 3}, {"GetPosition", get_file_position, 2}, {"SetPosition", set_file_position, 2},
    {"GetInfo", get_info, 4}, {"SetInfo", set_info, 4}, {"Flush", flush_file, 1},
    {"OpenEx"}, {"ReadEx"}, {"WriteEx"}, {"FlushEx"},
};
constexpr size_t kEntries = 8;  // after Revision
static_assert(kEntries + 8 * slot(kFields, "Open") == offsetof(uefi::EFI_FILE_PROTOCOL, Open));
static_assert(kEntries + 8 * slot(kFields, "GetInfo") == offsetof(uefi::EFI_FILE_PROTOCOL, GetInfo));
static_assert(kEntries + 8 * slot(kFields, "Flush") == offsetof(uefi::EFI_FILE_PROTOCOL, Flush));
static_assert(kEntries + 8 * std::size(kFields) <= ShellFiles::kHandleStride);

}  // namespace

// Every handle the volume can give, laid out once: the first instance's
// entry points are copied into all the others.
void install_file_protocol(Machine& m) {
    map_region(m, kFileHandles, kFileHandlesSize, UC_PROT_READ, "the firmware's file handles");
    lay_out(m, kFileHandles + kEntries, "EFI_FILE_PROTOCOL", kFields);
    Bytes instance(ShellFiles::kHandleStride);
    instance.put<uint64_t>(0, kRevision2);
    uc_mem_read(m.uc, kFileHandles + kEntries, instance.data.data() + kEntries, 8 * std::size(kFields));
    for (uint64_t at = kFileHandles; at < kFileHandles + kFileHandlesSize; at += ShellFiles::kHandleStride)
        uc_mem_write(m.uc, at, instance.data.data(), instance.data.size());
}

}  // namespace qel::efiemu
