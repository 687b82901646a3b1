#include "dos_files.h"

#include "host_entry.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::dosemu {
namespace {

constexpr size_t kHandles = 20;  // FILES=20, as a plain DOS boot disk has
constexpr uint16_t kStandard = 5;  // 0-4: stdin, stdout, stderr, AUX, PRN

DosResult fail(uint16_t code) { return {false, code}; }
DosResult ok(uint32_t value) { return {true, value}; }

uint16_t error_of(int error) {
    switch (error) {
        case ENOENT: return kFileNotFound;
        case ENOTDIR: return kPathNotFound;
        case EMFILE: case ENFILE: return kTooManyOpen;
        case EEXIST: return kFileExists;
        default: return kAccessDenied;
    }
}

// NUL, CON, AUX, PRN, COMn and LPTn are devices in every folder, with or
// without an extension.
bool device_name(const std::string& host, bool* console) {
    size_t slash = host.rfind('/');
    std::string base = host.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *console = base == "CON";
    if (base == "NUL" || base == "CON" || base == "AUX" || base == "PRN") return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
           base[3] >= '1' && base[3] <= '4';
}

// A host file that is neither a regular file nor a folder (a FIFO, a
// device node, a socket) is a character device to the program, as NUL is:
// it is never opened, so nothing blocks, and the program sees a device. So
// are the files of the virtual board in use (its flash, state and lock),
// the machine's own hardware: the program refuses them as images and dumps.
bool is_device(const std::string& host, bool* console) {
    *console = false;
    return device_name(host, console) || emu::host_not_a_file(host);
}

// DOS opens files, not folders.
bool regular_or_missing(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// A symbolic link: the program reads through it and changes nothing by it.
bool is_link(const std::string& host) { return emu::host_is_link(host); }

}  // namespace

DosFiles::DosFiles() : handles_(kHandles) {
    for (uint16_t i = 0; i < kStandard; ++i) {
        handles_[i].in_use = true;
        handles_[i].device = true;
        handles_[i].console = i == 1 || i == 2;
        handles_[i].fd = i <= 2 ? i : -1;
    }
}

void DosFiles::start_closed(uint16_t handle) {
    handles_[handle] = DosHandle{};
    console_gone_[handle] = true;
}

void DosFiles::start_redirected(uint16_t handle) { handles_[handle].redirected = true; }

DosResult DosFiles::take(DosHandle handle) {
    for (size_t i = 0; i < handles_.size(); ++i) {
        if (handles_[i].in_use) continue;
        handle.in_use = true;
        handles_[i] = handle;
        return ok(static_cast<uint32_t>(i));
    }
    if (handle.fd >= 0) ::close(handle.fd);
    return fail(kTooManyOpen);
}

DosHandle* DosFiles::get(uint16_t handle) {
    if (handle >= handles_.size() || !handles_[handle].in_use) return nullptr;
    return &handles_[handle];
}

DosResult DosFiles::open(const std::string& host, int access) {
    DosHandle handle;
    if (is_device(host, &handle.console)) {
        handle.device = true;
        return take(handle);
    }
    constexpr int kModes[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    if ((access & 7) > 2 || !regular_or_missing(host)) return fail(kAccessDenied);
    bool writes = (access & 7) != 0;
    if (writes && is_link(host)) return fail(kAccessDenied);
    handle.fd = ::open(host.c_str(), kModes[access & 7] | O_CLOEXEC | O_NONBLOCK | (writes ? O_NOFOLLOW : 0));
    if (handle.fd < 0) return fail(error_of(errno));
    return take(handle);
}

DosResult DosFiles::create(const std::string& host, bool must_be_new) {
    DosHandle handle;
    if (is_device(host, &handle.console)) {
        if (must_be_new) return fail(kFileExists);
        handle.device = true;
        return take(handle);
    }
    if (!regular_or_missing(host)) return fail(must_be_new ? kFileExists : kAccessDenied);
    if (is_link(host)) return fail(must_be_new ? kFileExists : kAccessDenied);
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (must_be_new ? O_EXCL : O_TRUNC);
    handle.fd = ::open(host.c_str(), flags, 0644);
    if (handle.fd < 0) return fail(error_of(errno));
    DosResult taken = take(handle);
    if (taken.ok && must_be_new) created_new_.push_back(host);
    return taken;
}

DosResult DosFiles::close(uint16_t handle) {
    DosHandle* h = get(handle);
    if (!h) return fail(kBadHandle);
    if (!h->device) ::close(h->fd);  // a console handle leaves the host's descriptor open
    *h = DosHandle{};
    return ok(0);
}

DosResult DosFiles::read(uint16_t handle, void* buffer, uint16_t count) {
    DosHandle* h = get(handle);
    if (!h) return fail(kBadHandle);
    if (h->device) return ok(0);  // the console and NUL give end of file
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(h->fd, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return fail(kAccessDenied);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ok(static_cast<uint32_t>(done));
}

DosResult DosFiles::write(uint16_t handle, const void* data, uint16_t count) {
    DosHandle* h = get(handle);
    if (!h) return fail(kBadHandle);
    if (h->device && !h->console) return ok(count);  // NUL takes everything
    int fd = h->device ? (h->fd >= 1 ? h->fd : 1) : h->fd;
    if (h->device && console_gone_[fd]) return ok(count);  // what goes to a closed console is dropped
    if (count == 0 && !h->device) {
        // A write of nothing sets the file's end at the current position.
        off_t here = ::lseek(fd, 0, SEEK_CUR);
        return here >= 0 && ::ftruncate(fd, here) == 0 ? ok(0) : fail(kAccessDenied);
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, static_cast<const char*>(data) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // A console that has gone away takes the text and drops it, as DOS does.
    if (h->device) return ok(count);
    return ok(static_cast<uint32_t>(done));
}

DosResult DosFiles::seek(uint16_t handle, int32_t offset, int whence) {
    DosHandle* h = get(handle);
    if (!h) return fail(kBadHandle);
    if (h->device) return ok(0);
    constexpr int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return fail(1);  // invalid function
    off_t was = ::lseek(h->fd, 0, SEEK_CUR);
    off_t to = ::lseek(h->fd, whence == 0 ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset,
                       kWhence[whence]);
    // DOS positions are 32 bits: a file past 4 GB cannot be sought to its
    // end, and the seek that fails leaves the position where it was.
    if (to >= 0 && to <= 0xFFFFFFFFll) return ok(static_cast<uint32_t>(to));
    if (to >= 0) ::lseek(h->fd, was, SEEK_SET);
    return fail(0x19);  // seek error
}

DosResult DosFiles::remove(const std::string& host) {
    bool console;
    if (is_device(host, &console)) return fail(kAccessDenied);
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return fail(error_of(errno));
    if (!S_ISREG(st.st_mode)) return fail(kAccessDenied);
    if (::unlink(host.c_str()) != 0) return fail(error_of(errno));
    forget_new(host);
    return ok(0);
}

DosResult DosFiles::attributes(const std::string& host) {
    bool console;
    if (is_device(host, &console)) return ok(0);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return fail(error_of(errno));
    if (S_ISDIR(st.st_mode)) return ok(0x10);
    bool writable = ::access(host.c_str(), W_OK) == 0 && !is_link(host);
    return ok(writable ? 0x20 : 0x21);  // archive, read-only
}

DosResult DosFiles::device_info(uint16_t handle) {
    DosHandle* h = get(handle);
    if (!h) return fail(kBadHandle);
    if (!h->device || h->redirected) return ok(0x0002);  // a file on drive C:
    // A character device; CON is the standard input and output, as are the
    // handles 0-2 the program started with (NUL put in their place is NUL).
    bool standard = handle <= 2 && h->fd == handle;
    return ok(h->console || standard ? 0x80D3 : 0x8084);
}

DosResult DosFiles::rename(const std::string& host_from, const std::string& host_to) {
    struct stat st;
    if (::lstat(host_from.c_str(), &st) != 0) return fail(error_of(errno));
    // Only a program's own files move: never a device node, a FIFO, a link
    // or a folder of the host, and never the board's files.
    if (!emu::host_changeable(host_from)) return fail(kAccessDenied);
    // DOS does not rename over an existing name.
    if (::lstat(host_to.c_str(), &st) == 0) return fail(kAccessDenied);
    if (::rename(host_from.c_str(), host_to.c_str()) != 0) return fail(error_of(errno));
    forget_new(host_from);
    return ok(0);
}

void DosFiles::close_all(bool clean_exit) {
    for (DosHandle& h : handles_) {
        if (h.in_use && !h.device) ::close(h.fd);
        h.in_use = false;
    }
    if (!clean_exit) {
        for (const std::string& host : created_new_) ::unlink(host.c_str());
    }
    created_new_.clear();
}

void DosFiles::forget_new(const std::string& host) {
    std::erase(created_new_, host);
}

}  // namespace qel::dosemu
