// Raw file services: bytes in, bytes out, no text-mode translation. Handles
// are file descriptors; the open ones are tracked so the exit closes them.
#include "files.h"

#include "paths.h"
#include "platform.h"
#include "posix_io.h"

#include "board_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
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
// Its folder is held open, so the name it takes is in the folder that was
// checked, whatever happens to the path meanwhile. The temporary file is
// locked while it is written: one whose lock is free is what a killed run
// left, and the next file made beside the same name removes it.
struct Replacing {
    int fd = -1;
    int folder = -1;
    bool made_new = false;  // never put in place of another file
    std::string temporary, leaf;
};
Replacing replacing[4];

bool trace_known = false;
dev_t trace_dev;
ino_t trace_ino;

Replacing* find_replacing(int fd) {
    for (Replacing& r : replacing)
        if (r.fd == fd && fd >= 0) return &r;
    return nullptr;
}

void forget_replacing(Replacing& r) {
    if (r.folder >= 0) ::close(r.folder);
    r = Replacing{};
}

// Removed while still open and locked, so no other run takes it for a
// leftover meanwhile.
void drop_replacing(Replacing& r) {
    ::unlinkat(r.folder, r.temporary.c_str(), 0);
    ::close(r.fd);
    forget_replacing(r);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

bool sync_folder(int folder) {
    int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

std::string partial_prefix(const std::string& leaf) { return "." + leaf + ".partial-"; }

// What a killed run left beside leaf: a temporary file of this user's whose
// lock nobody holds.
void remove_leftovers(int folder, const std::string& leaf) {
    int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return;
    }
    const std::string prefix = partial_prefix(leaf);
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// A new temporary file beside leaf, made for this user alone and never in
// place of anything (O_EXCL also refuses a link), locked.
int make_temporary(int folder, const std::string& leaf, std::string* name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != sizeof random) return -1;
        *name = partial_prefix(leaf);
        for (unsigned char r : random) *name += kLetters[r % (sizeof kLetters - 1)];
        int fd = ::openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// The temporary file takes its name: over an older file of that name, or,
// for a file made new, only while the name is free.
bool put_in_place(const Replacing& r) {
    if (!r.made_new) return ::renameat(r.folder, r.temporary.c_str(), r.folder, r.leaf.c_str()) == 0;
    if (::renameat2(r.folder, r.temporary.c_str(), r.folder, r.leaf.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A kernel or a file system without the flag: a second link does the same.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return ::linkat(r.folder, r.temporary.c_str(), r.folder, r.leaf.c_str(), 0) == 0 &&
           ::unlinkat(r.folder, r.temporary.c_str(), 0) == 0;
}

FHANDLE create_beside(const char* name, bool made_new) {
    Replacing* slot = nullptr;
    for (Replacing& r : replacing)
        if (r.fd < 0 && !slot) slot = &r;
    if (!slot) {
        errno = EMFILE;
        return FILE_NONE;
    }
    Place place;
    if (!find_place(name, &place)) {
        if (!place.refusal.empty()) say(place.refusal);
        return FILE_NONE;
    }
    struct stat st;
    bool exists = place.thing >= 0 || ::fstatat(place.folder, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (made_new || place.thing >= 0 || !S_ISREG(st.st_mode) || own_file(st))) {
        errno = made_new ? EEXIST : EINVAL;
        return FILE_NONE;
    }
    remove_leftovers(place.folder, place.leaf);
    std::string temporary;
    int fd = make_temporary(place.folder, place.leaf, &temporary);
    if (fd < 0) return FILE_NONE;
    if (!made_new) give_final_mode(fd, exists ? &st : nullptr);
    if (!track(fd)) {
        ::unlinkat(place.folder, temporary.c_str(), 0);
        ::close(fd);
        errno = EMFILE;
        return FILE_NONE;
    }
    slot->fd = fd;
    slot->folder = place.release_folder();
    slot->made_new = made_new;
    slot->temporary = temporary;
    slot->leaf = place.leaf;
    return fd;
}

// Why a file may have been written by someone other than the user running
// the tool; empty when it cannot have been.
std::string untrusted(const struct stat& st, const Place& place) {
    if (!S_ISREG(st.st_mode)) return " is not a regular file";
    if (const char* own = own_file(st)) return std::string(" is ") + own;
    const bool shared = sticky_shared(place.folder_stat);
    if (st.st_uid != ::geteuid() && (st.st_uid != 0 || shared))
        return " is another user's file (uid " + std::to_string(st.st_uid) + ")" +
               (shared ? "\nin the sticky world-writable folder " + place.shown_folder() : std::string());
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(" can be written by other users (mode ") + mode + ")";
    }
    return "";
}

bool names_open_descriptor(const struct stat& st, int except_fd) {
    DIR* dir = ::opendir("/proc/self/fd");
    bool found = false;
    if (dir) {
        while (const dirent* entry = ::readdir(dir)) {
            int fd = std::atoi(entry->d_name);
            struct stat open;
            if (fd > 2 && fd != except_fd && fd != ::dirfd(dir) && ::fstat(fd, &open) == 0 && same_file(open, st))
                found = true;
        }
        ::closedir(dir);
        return found;
    }
    for (int i = 0; i < open_count; ++i) {  // no /proc: the files this layer opened
        struct stat open;
        if (open_files[i] != except_fd && ::fstat(open_files[i], &open) == 0 && same_file(open, st)) return true;
    }
    return false;
}

}  // namespace

bool is_board_file(const struct stat& st) {
    const char* dir = std::getenv("QEL_BOARD");
    if (!dir || !*dir) return false;
    for (const char* name : {qel::sim::kFlashFile, qel::sim::kStateFile, qel::sim::kLockFile}) {
        struct stat own;
        std::string path = std::string(dir) + "/" + name;
        if (::stat(path.c_str(), &own) == 0 && same_file(own, st)) return true;
    }
    return false;
}

// The trace is the run's from the start, before it is opened at the first
// hardware access: an image, a dump or kept bytes of that name are refused
// by every build alike, whichever layer opens them.
const char* own_file(const struct stat& st) {
    if (is_board_file(st)) return "one of the board's own files";
    struct stat trace;
    const char* named = std::getenv("QEL_TRACE");
    if (!trace_known && named && *named && ::stat(named, &trace) == 0 && same_file(trace, st))
        return "the trace file (QEL_TRACE)";
    if (trace_known && st.st_dev == trace_dev && st.st_ino == trace_ino) return "the trace file (QEL_TRACE)";
    return nullptr;
}

bool is_own_path(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 && own_file(st);
}

void note_trace_file(const struct stat* st) {
    trace_known = st != nullptr;
    if (!st) return;
    trace_dev = st->st_dev;
    trace_ino = st->st_ino;
}

bool names_file_in_use(const Place& place, const struct stat* existing, int except_fd) {
    if (existing && names_open_descriptor(*existing, except_fd)) return true;
    for (const Replacing& r : replacing) {
        struct stat folder;
        if (r.fd < 0 || ::fstat(r.folder, &folder) != 0 || !same_file(folder, place.folder_stat)) continue;
        if (r.leaf == place.leaf || r.temporary == place.leaf) return true;
    }
    return false;
}

void close_all_files() {
    for (Replacing& r : replacing) {
        if (r.fd < 0) continue;
        untrack(r.fd);
        drop_replacing(r);
    }
    while (open_count > 0) ::close(open_files[--open_count]);
}

}  // namespace qel::platform

using namespace qel::platform;

namespace {

// What a name may be opened as: "rb" only a regular file, either mode
// never one of the run's own files. A name that does not exist passes
// here and is left to the open.
bool may_open(const char* name, bool reading) {
    struct stat st;
    if (::stat(name, &st) != 0) return !reading;
    if (own_file(st)) {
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
    int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return FILE_NONE;
    struct stat st;
    if (::fstat(fd, &st) != 0 || (reading && !S_ISREG(st.st_mode)) || own_file(st)) {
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

// Another user could have planted the file (in /tmp, on a shared stick):
// only one that nobody but this user (or root) could have written is
// opened, never through a link at its end, and a refusal says why.
FHANDLE file_open_own(const char* name, BYTE* found) {
    *found = 0;
    Place place;
    if (!find_place(name, &place, false)) {
        *found = errno != ENOENT && errno != ENOTDIR;
        if (!place.refusal.empty()) say(place.refusal);
        return FILE_NONE;
    }
    struct stat st;
    if (place.thing < 0 && ::fstatat(place.folder, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        *found = errno != ENOENT;
        return FILE_NONE;
    }
    *found = 1;
    if (place.thing >= 0 || S_ISLNK(st.st_mode)) {
        say(std::string(name) + " is a symbolic link;\nit is not taken, and is left as it is");
        return FILE_NONE;
    }
    int fd = ::openat(place.folder, place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        say(std::string("cannot open ") + name + ": " + reason(errno));
        if (fd >= 0) ::close(fd);
        return FILE_NONE;
    }
    std::string why = untrusted(st, place);
    if (!why.empty()) {
        say(name + why + ";\nit is not taken, and is left as it is");
        ::close(fd);
        return FILE_NONE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!track(fd)) {
        ::close(fd);
        return FILE_NONE;
    }
    return fd;
}

BYTE file_same(const char* a, const char* b) {
    struct stat sa, sb;
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && same_file(sa, sb) ? 1 : 0;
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

FHANDLE file_create_replacing(const char* name) { return create_beside(name, false); }

FHANDLE file_create_new(const char* name) { return create_beside(name, true); }

// The data reaches the disk before the name moves: the user is asked to
// remove power right after the run, and a renamed file with nothing in it
// would be worse than the old one. The file stays open, and so locked,
// until it has its name.
int file_commit(FHANDLE f) {
    Replacing* r = find_replacing(f);
    if (!r) {
        errno = EBADF;
        return -1;
    }
    untrack(f);
    if (::fsync(f) != 0 || !put_in_place(*r)) {
        drop_replacing(*r);
        return -1;
    }
    bool closed = ::close(f) == 0;
    sync_folder(r->folder);
    forget_replacing(*r);
    return closed ? 0 : -1;
}

void file_discard(FHANDLE f) {
    Replacing* r = find_replacing(f);
    if (!r) return;
    untrack(f);
    drop_replacing(*r);
}

// Only a regular file is ever removed, never through a link at its end: a
// tool removes a dump it could not write whole and the kept bytes it has
// put back, and a name such as /dev/something must never take the device
// node with it.
int file_remove(const char* name) {
    Place place;
    struct stat st;
    if (!find_place(name, &place, false) || place.thing >= 0 ||
        ::fstatat(place.folder, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        own_file(st))
        return -1;
    return ::unlinkat(place.folder, place.leaf.c_str(), 0) == 0 ? 0 : -1;
}
