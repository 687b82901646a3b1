#include "shell_files.h"

#include "efi_status.h"
#include "host_entry.h"
#include "machine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qel::efiemu {
namespace {

constexpr size_t kOpenAtMost = kFileHandlesSize / ShellFiles::kHandleStride;
constexpr uint64_t kEnd = ~uint64_t{0};  // SetPosition's end of the file

// ELOOP is what O_NOFOLLOW gives on a link, EEXIST what O_EXCL and RENAME_NOREPLACE give on a
// taken name.
uint64_t status_of(int error) {
    switch (error) {
        case ENOENT: case ENOTDIR: return status::kNotFound;
        case ENOSPC: case EFBIG: case EDQUOT: return status::kVolumeFull;
        case EACCES: case EPERM: case EROFS: case ELOOP: case EEXIST: return status::kAccessDenied;
        default: return status::kDeviceError;
    }
}

std::string folder_of(const std::string& host) {
    size_t slash = host.rfind('/');
    return slash == std::string::npos ? "" : host.substr(0, slash);
}

// An empty folder gives the bare leaf; a slash before it would turn a relative path into one from
// the host's root.
std::string joined(const std::string& folder, const std::string& leaf) {
    return folder.empty() ? leaf : folder + "/" + leaf;
}

// A file, or a folder, or neither to the program: a link is followed only
// to a regular file.
HostFile::Kind kind_of(const std::string& host) {
    struct stat st;
    if (emu::host_not_a_file(host) || ::lstat(host.c_str(), &st) != 0) return HostFile::not_a_file;
    if (S_ISDIR(st.st_mode)) return HostFile::folder;
    if (S_ISREG(st.st_mode)) return HostFile::file;
    // A symbolic link gets this far, since lstat does not follow it. One that leads to a folder or
    // to nothing is not a file.
    return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? HostFile::file : HostFile::not_a_file;
}

}  // namespace

// Slots 0 to 2 are the console for good: close and close_all pass over them, so open gives out
// slots from 3 on.
ShellFiles::ShellFiles() : files_(3) {
    for (HostFile& f : files_) {
        f.kind = HostFile::console;
        f.in_use = true;
    }
}

uint64_t ShellFiles::handle_of(size_t index) { return kFileHandles + kHandleStride * index; }

HostFile* ShellFiles::get(uint64_t handle) {
    if (handle < kFileHandles || (handle - kFileHandles) % kHandleStride != 0) return nullptr;
    uint64_t index = (handle - kFileHandles) / kHandleStride;
    return index < files_.size() && files_[index].in_use ? &files_[index] : nullptr;
}

uint64_t ShellFiles::open_root(uint64_t* handle) {
    HostFile f;
    f.kind = HostFile::folder;
    return take(f, handle);
}

void ShellFiles::set_volume(uint64_t free_bytes, bool write_protected) {
    free_ = free_bytes;
    write_protected_ = write_protected;
}

uint64_t ShellFiles::open(const emu::FolderEntry& entry, uint64_t mode, uint64_t* handle) {
    if (write_protected_ && (mode & kModeWrite)) return status::kWriteProtected;
    HostFile f;
    f.host = entry.host;
    f.writable = (mode & kModeWrite) != 0;
    if (entry.kind == emu::FolderEntry::missing) {
        if (!(mode & kModeCreate)) return status::kNotFound;
        f.fd = ::open(f.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (f.fd < 0) return status_of(errno);
        f.made = true;
    } else {
        f.kind = kind_of(f.host);
        if (f.kind == HostFile::file) {
            if (f.writable && emu::host_is_link(f.host)) return status::kAccessDenied;
            int flags = (f.writable ? O_RDWR | O_NOFOLLOW : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
            f.fd = ::open(f.host.c_str(), flags);
            if (f.fd < 0) return status_of(errno);
        }
    }
    return take(f, handle);
}

uint64_t ShellFiles::take(HostFile f, uint64_t* handle) {
    f.in_use = true;
    size_t index = 0;
    while (index < files_.size() && files_[index].in_use) ++index;
    if (index == kOpenAtMost) {
        if (f.fd >= 0) ::close(f.fd);
        if (f.made) ::unlink(f.host.c_str());
        return status::kOutOfResources;
    }
    if (index == files_.size()) files_.emplace_back();
    files_[index] = f;
    *handle = handle_of(index);
    return status::kSuccess;
}

void ShellFiles::close(uint64_t handle) {
    HostFile* f = get(handle);
    // Resetting the slot drops made too, so a file closed here is no longer close_all's to delete.
    if (!f || f->kind == HostFile::console) return;
    if (f->fd >= 0) ::close(f->fd);
    *f = HostFile{};
}

uint64_t ShellFiles::read(HostFile& f, void* buffer, uint64_t* size) {
    if (f.kind != HostFile::file) return status::kAccessDenied;
    uint64_t done = 0;
    while (done < *size) {
        ssize_t n = ::read(f.fd, static_cast<char*>(buffer) + done, *size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return status::kDeviceError;
        // End of file is a success with a smaller size: 100 bytes asked for with 30 left gives 30,
        // and the next read gives 0.
        if (n == 0) break;
        done += static_cast<uint64_t>(n);
    }
    *size = done;
    return status::kSuccess;
}

uint64_t ShellFiles::room_for(HostFile& f, uint64_t size) {
    if (free_ == kUnbounded) return size;  // nothing to ask the host
    struct stat st;
    off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0 || ::fstat(f.fd, &st) != 0) return size;
    uint64_t end = static_cast<uint64_t>(at) + size, length = static_cast<uint64_t>(st.st_size);
    uint64_t growth = end > length ? end - length : 0;
    uint64_t fits = growth > free_ ? size - (growth - free_) : size;
    free_ -= std::min(growth, free_);
    return fits;
}

uint64_t ShellFiles::write(HostFile& f, const void* data, uint64_t* size) {
    if (f.kind != HostFile::file || !f.writable) return status::kAccessDenied;
    uint64_t room = room_for(f, *size), done = 0;
    while (done < room) {
        ssize_t n = ::write(f.fd, static_cast<const char*>(data) + done, room - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *size = done;
            return n < 0 ? status_of(errno) : status::kDeviceError;
        }
        done += static_cast<uint64_t>(n);
    }
    bool full = room < *size;
    *size = done;
    return full ? status::kVolumeFull : status::kSuccess;
}

// The handle must be one get knows, as its entry is used unchecked. The file is unlinked before
// close, which clears the path.
uint64_t ShellFiles::remove(uint64_t handle) {
    HostFile* f = get(handle);
    bool removable = f->kind == HostFile::file && emu::host_changeable(f->host);
    bool removed = removable && ::unlink(f->host.c_str()) == 0;
    close(handle);
    return removed ? status::kSuccess : status::kWarnDeleteFailure;
}

uint64_t ShellFiles::position(HostFile& f, uint64_t* position) {
    if (f.kind == HostFile::console) {
        *position = f.written;
        return status::kSuccess;
    }
    if (f.kind != HostFile::file) return f.kind == HostFile::folder ? status::kUnsupported : status::kAccessDenied;
    off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) return status::kDeviceError;
    *position = static_cast<uint64_t>(at);
    return status::kSuccess;
}

uint64_t ShellFiles::set_position(HostFile& f, uint64_t position) {
    if (f.kind == HostFile::folder) return position == 0 ? status::kSuccess : status::kUnsupported;
    if (f.kind != HostFile::file) return status::kAccessDenied;
    // kEnd is tested first because it is also above INT64_MAX, where any other position is refused
    // as no off_t can hold it.
    off_t at = position == kEnd ? ::lseek(f.fd, 0, SEEK_END)
               : position > static_cast<uint64_t>(INT64_MAX) ? -1
                                                             : ::lseek(f.fd, static_cast<off_t>(position), SEEK_SET);
    return at < 0 ? status::kDeviceError : status::kSuccess;
}

uint64_t ShellFiles::size(HostFile& f, uint64_t* size) {
    struct stat st;
    if (f.kind == HostFile::folder) {
        *size = 0;
        return status::kSuccess;
    }
    if (f.kind != HostFile::file) return status::kAccessDenied;
    if (::fstat(f.fd, &st) != 0) return status::kDeviceError;
    *size = static_cast<uint64_t>(st.st_size);
    return status::kSuccess;
}

// What is flushed is on disk, as FAT's Flush promises.
uint64_t ShellFiles::flush(HostFile& f) {
    if (f.kind != HostFile::file || !f.writable) return status::kAccessDenied;
    return ::fsync(f.fd) == 0 ? status::kSuccess : status::kDeviceError;
}

bool ShellFiles::stat(HostFile& f, struct stat* st) {
    if (f.kind == HostFile::file) return ::fstat(f.fd, st) == 0;
    return f.kind == HostFile::folder && ::stat(f.host.empty() ? "." : f.host.c_str(), st) == 0;
}

uint64_t ShellFiles::rename(HostFile& f, const std::string& leaf) {
    if (f.kind != HostFile::file || !emu::host_changeable(f.host)) return status::kAccessDenied;
    std::string folder = folder_of(f.host);
    // FAT renames only onto a free name, whatever its case; a new case of
    // the file's own name is a rename too.
    emu::FolderEntry taken = emu::find_in_folder(folder, {leaf});
    // Finding the file itself is allowed, so "Log.txt" can become "LOG.TXT".
    if (taken.kind == emu::FolderEntry::ambiguous || (taken.kind == emu::FolderEntry::found && taken.host != f.host))
        return status::kAccessDenied;
    std::string to = joined(folder, leaf);
    // RENAME_NOREPLACE refuses a name taken since the look-up.
    if (::renameat2(AT_FDCWD, f.host.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return status_of(errno);
    f.host = to;
    // A renamed file counts as put in place, and close_all keeps it.
    f.made = false;
    return status::kSuccess;
}

uint64_t ShellFiles::truncate(HostFile& f, uint64_t size) {
    if (f.kind != HostFile::file || !f.writable) return status::kAccessDenied;
    // A larger size would turn negative as an off_t.
    if (size > static_cast<uint64_t>(INT64_MAX)) return status::kVolumeFull;
    return ::ftruncate(f.fd, static_cast<off_t>(size)) == 0 ? status::kSuccess : status_of(errno);
}

void ShellFiles::close_all(bool clean_exit) {
    for (HostFile& f : files_) {
        if (!f.in_use || f.kind == HostFile::console) continue;
        if (f.fd >= 0) ::close(f.fd);
        if (!clean_exit && f.made) ::unlink(f.host.c_str());
        f = HostFile{};
    }
}

}  // namespace qel::efiemu
