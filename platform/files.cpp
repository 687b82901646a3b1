// Raw file services: bytes in, bytes out, no text-mode translation. Handles
// are file descriptors; the open ones are tracked so the exit closes them.
#include "files.h"

#include "platform.h"
#include "posix_io.h"

#include <cerrno>
#include <cstring>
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

}  // namespace

void close_all_files() {
    while (open_count > 0) ::close(open_files[--open_count]);
}

}  // namespace qel::platform

using namespace qel::platform;

FHANDLE file_open(const char* name, const char* mode) {
    int flags;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else {
        errno = EINVAL;
        return FILE_NONE;
    }
    int fd = ::open(name, flags | O_CLOEXEC, 0644);
    if (fd < 0) return FILE_NONE;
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

int file_seek(FHANDLE f, DWORD offset, int whence) {
    int how = whence == FILE_SEEK_SET ? SEEK_SET : whence == FILE_SEEK_END ? SEEK_END : -1;
    if (how < 0) return -1;
    return ::lseek(f, static_cast<off_t>(offset), how) < 0 ? -1 : 0;
}

DWORD file_tell(FHANDLE f) {
    off_t position = ::lseek(f, 0, SEEK_CUR);
    return position < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(position);
}

int file_close(FHANDLE f) {
    if (!untrack(f)) {
        errno = EBADF;
        return -1;
    }
    return ::close(f) == 0 ? 0 : -1;
}

// Only a regular file is ever removed: a tool removes a dump it could not
// write whole, and a dump named /dev/something must never take the device
// node with it.
int file_remove(const char* name) {
    struct stat st;
    if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return ::unlink(name) == 0 ? 0 : -1;
}
