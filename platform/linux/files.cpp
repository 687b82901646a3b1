// Raw file services: bytes in, bytes out, no text-mode translation. Handles
// are file descriptors; the open ones are tracked so the exit closes them.
#include "files.h"

#include "platform.h"
#include "posix_io.h"

#include "board_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {
namespace {

// A tool keeps one or two files open; the table leaves ample room.
constexpr int kMaxOpen = 32;
int open_files[kMaxOpen];
int open_count = 0;

bool track(int fd) {
    if (open_count == kMaxOpen) return false;
    open_files[open_count++] = fd;
    return true;
}

bool untrack(int fd) {
    for (int i = 0; i < open_count; ++i) {
        if (open_files[i] == fd) {
            open_files[i] = open_files[--open_count];
            return true;
        }
    }
    return false;
}

// A file written beside its final name and put in place only when whole.
struct Replacing {
    int fd = -1;
    std::string temporary, final_name;
};
Replacing replacing[4];

Replacing* find_replacing(int fd) {
    for (Replacing& r : replacing)
        if (r.fd == fd && fd >= 0) return &r;
    return nullptr;
}

void forget_replacing(Replacing& r) {
    r.fd = -1;
    r.temporary.clear();
    r.final_name.clear();
}

void drop_replacing(Replacing& r) {
    ::unlink(r.temporary.c_str());
    forget_replacing(r);
}

std::string folder_of(const std::string& name) {
    std::string::size_type slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// The kernel's fs.protected_symlinks rule, for the links the tool follows
// itself: another user's link in a sticky world-writable folder (/tmp) is
// followed only when it belongs to that folder's owner. Without the rule a
// user could plant /tmp/x/backup.bin -> /etc/important and have root's dump
// replace the file it points at. A refusal says why in one line.
bool may_follow(const std::string& link) {
    struct stat own, folder;
    if (::lstat(link.c_str(), &own) != 0 || ::stat(folder_of(link).c_str(), &folder) != 0) return false;
    if (own.st_uid == ::geteuid() || own.st_uid == folder.st_uid) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    say(link + " is another user's symbolic link (uid " + std::to_string(own.st_uid) +
        ") in the sticky world-writable folder " + folder_of(link) + "; it is not followed");
    errno = EACCES;
    return false;
}

// The file a name leads to: a symbolic link is followed, a relative target
// taken from the link's folder, so a dump through a link writes the file it
// points at (even one that does not exist yet). False for a link that may
// not be followed.
bool resolve_links(std::string name, std::string* resolved) {
    for (int hops = 0; hops < 40; ++hops) {
        char target[4096];
        ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n < 0) break;
        if (!may_follow(name)) return false;
        target[n] = '\0';
        std::string::size_type slash = name.rfind('/');
        if (target[0] == '/' || slash == std::string::npos) name = target;
        else name = name.substr(0, slash + 1) + target;
    }
    *resolved = name;
    return true;
}

// A new file keeps the mode an ordinary create would give it; a replaced
// file keeps its own.
void give_final_mode(int fd, const struct stat* existing) {
    mode_t mode = existing ? existing->st_mode & 07777 : 0;
    if (!existing) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
}

bool sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

}  // namespace

bool is_board_file(const struct stat& st) {
    const char* dir = std::getenv("QEL_BOARD");
    if (!dir || !*dir) return false;
    for (const char* name : {qel::sim::kFlashFile, qel::sim::kStateFile, qel::sim::kLockFile}) {
        struct stat own;
        std::string path = std::string(dir) + "/" + name;
        if (::stat(path.c_str(), &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino)
            return true;
    }
    return false;
}

bool is_board_path(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && is_board_file(st);
}

void close_all_files() {
    for (Replacing& r : replacing) {
        if (r.fd < 0) continue;
        untrack(r.fd);
        ::close(r.fd);
        drop_replacing(r);
    }
    while (open_count > 0) ::close(open_files[--open_count]);
}

}  // namespace qel::platform

using namespace qel::platform;

namespace {

// What a name may be opened as: "rb" only a regular file, either mode
// never a file of the virtual board. A name that does not exist passes
// here and is left to the open.
bool may_open(const char* name, bool reading) {
    struct stat st;
    if (::stat(name, &st) != 0) return !reading;
    if (is_board_file(st)) {
        errno = EBUSY;
        return false;
    }
    if (reading && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

}  // namespace

// Opened without blocking: a FIFO that has taken the place of the name
// since the check must not stop the run (for writing, one with no reader
// fails at once). The file's own type is checked again once it is open.
FHANDLE file_open(const char* name, const char* mode) {
    int flags;
    bool reading = std::strcmp(mode, "rb") == 0;
    if (reading) {
        flags = O_RDONLY;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else {
        errno = EINVAL;
        return FILE_NONE;
    }
    if (!may_open(name, reading)) return FILE_NONE;
    int fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return FILE_NONE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || (reading && !S_ISREG(st.st_mode)) || is_board_file(st)) {
        ::close(fd);
        errno = EINVAL;
        return FILE_NONE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!track(fd)) {
        ::close(fd);
        errno = EMFILE;
        return FILE_NONE;
    }
    return fd;
}

DWORD file_read(FHANDLE f, void* buffer, DWORD count) {
    return static_cast<DWORD>(read_all(f, buffer, count));
}

DWORD file_write(FHANDLE f, const void* buffer, DWORD count) {
    return static_cast<DWORD>(write_all(f, buffer, count));
}

// A position past 32 bits cannot be told to the tool: such a seek fails and
// leaves the position where it was.
int file_seek(FHANDLE f, DWORD offset, int whence) {
    int how = whence == FILE_SEEK_SET ? SEEK_SET : whence == FILE_SEEK_END ? SEEK_END : -1;
    if (how < 0) return -1;
    off_t before = ::lseek(f, 0, SEEK_CUR);
    off_t after = ::lseek(f, static_cast<off_t>(offset), how);
    if (after < 0) return -1;
    if (static_cast<unsigned long long>(after) > 0xFFFFFFFFull) {
        ::lseek(f, before, SEEK_SET);
        errno = EFBIG;
        return -1;
    }
    return 0;
}

DWORD file_tell(FHANDLE f) {
    off_t position = ::lseek(f, 0, SEEK_CUR);
    return position < 0 || static_cast<unsigned long long>(position) > 0xFFFFFFFFull
               ? 0xFFFFFFFFu
               : static_cast<DWORD>(position);
}

int file_close(FHANDLE f) {
    if (find_replacing(f)) {
        file_discard(f);
        return 0;
    }
    if (!untrack(f)) {
        errno = EBADF;
        return -1;
    }
    return ::close(f) == 0 ? 0 : -1;
}

FHANDLE file_create_replacing(const char* name) {
    Replacing* slot = nullptr;
    for (Replacing& r : replacing)
        if (r.fd < 0 && !slot) slot = &r;
    if (!slot) {
        errno = EMFILE;
        return FILE_NONE;
    }
    std::string final_name;
    if (!resolve_links(name, &final_name)) return FILE_NONE;
    struct stat st;
    bool exists = ::stat(final_name.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || is_board_file(st))) {
        errno = S_ISREG(st.st_mode) ? EBUSY : EINVAL;
        return FILE_NONE;
    }
    std::string::size_type slash = final_name.rfind('/');
    std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    std::string folder = folder_of(final_name);
    std::string temporary = (slash == std::string::npos ? std::string() : folder + "/") + "." + base + ".partial-XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return FILE_NONE;
    give_final_mode(fd, exists ? &st : nullptr);
    if (!track(fd)) {
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = EMFILE;
        return FILE_NONE;
    }
    slot->fd = fd;
    slot->temporary = temporary;
    slot->final_name = final_name;
    return fd;
}

// The data reaches the disk before the name moves: the user is asked to
// remove power right after the run, and a renamed file with nothing in it
// would be worse than the old one.
int file_commit(FHANDLE f) {
    Replacing* r = find_replacing(f);
    if (!r) {
        errno = EBADF;
        return -1;
    }
    untrack(f);
    bool ok = ::fsync(f) == 0;
    ok = ::close(f) == 0 && ok;
    ok = ok && ::rename(r->temporary.c_str(), r->final_name.c_str()) == 0;
    if (!ok) {
        drop_replacing(*r);
        return -1;
    }
    sync_folder(folder_of(r->final_name));
    forget_replacing(*r);
    return 0;
}

void file_discard(FHANDLE f) {
    Replacing* r = find_replacing(f);
    if (!r) return;
    untrack(f);
    ::close(f);
    drop_replacing(*r);
}

// Only a regular file is ever removed: a tool removes a dump it could not
// write whole, and a dump named /dev/something must never take the device
// node with it.
int file_remove(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return ::unlink(name) == 0 ? 0 : -1;
}
