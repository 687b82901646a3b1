// What QEL_TRACE may name. The trace is appended to, so it is opened with
// the rules a dump is made with and those the kernel keeps for a file
// opened to be created in a shared folder (fs.protected_regular), which a
// run as root must keep itself: no planted link on the way or at the end,
// never another user's file in a sticky world-writable folder, never a
// file the run reads or writes itself. Only a regular file, a terminal or
// a device that takes anything (/dev/null, /dev/zero, /dev/full) is
// written to; a FIFO, a socket or any other device is refused before it
// is opened, so nothing can hold the run there.
#include "trace.h"

#include "files.h"
#include "paths.h"
#include "posix_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qel::platform {
namespace {

constexpr unsigned kMemoryMajor = 1;  // /dev/null 1:3, /dev/zero 1:5, /dev/full 1:7
constexpr unsigned kTtyMajor = 4, kTtyAuxMajor = 5, kPtsFirstMajor = 136, kPtsLastMajor = 143;

bool takes_anything(dev_t device) {
    unsigned minor_number = minor(device);
    return major(device) == kMemoryMajor && (minor_number == 3 || minor_number == 5 || minor_number == 7);
}

bool terminal_device(dev_t device) {
    unsigned major_number = major(device);
    return major_number == kTtyMajor || (major_number == kTtyAuxMajor && minor(device) <= 1) ||
           (major_number >= kPtsFirstMajor && major_number <= kPtsLastMajor);
}

// A regular file that holds kept flash bytes: appending would spoil them.
bool holds_kept_bytes(const Place& place) {
    int fd = ::openat(place.folder, place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char head[sizeof KEPT_FILE_MAGIC - 1];
    bool kept = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                std::memcmp(head, KEPT_FILE_MAGIC, sizeof head) == 0;
    ::close(fd);
    return kept;
}

// Why the thing st describes, at place, is no trace file; empty when it is
// one. fd is the trace when it is already open.
std::string refusal(const struct stat& st, const Place& place, int fd) {
    if (is_board_file(st)) return "is one of the board's own files";
    if (S_ISCHR(st.st_mode)) {
        if (takes_anything(st.st_rdev) || (terminal_device(st.st_rdev) && (fd < 0 || ::isatty(fd)))) return "";
        return "is a device that is neither a terminal nor /dev/null";
    }
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (st.st_uid != ::geteuid() && st.st_uid != place.folder_stat.st_uid && sticky_shared(place.folder_stat))
        return "is another user's file (uid " + std::to_string(st.st_uid) +
               ")\nin the sticky world-writable folder " + place.shown_folder();
    if (names_file_in_use(place, &st, fd)) return "is a file this run reads or writes";
    if (holds_kept_bytes(place)) return "holds flash bytes a stopped run kept";
    return "";
}

[[noreturn]] void refuse(const char* path, const std::string& why) {
    fail(std::string("trace file ") + path + " (QEL_TRACE)\n" + why);
}

}  // namespace

int open_trace(const char* path) {
    Place place;
    if (!find_place(path, &place)) {
        if (!place.refusal.empty()) refuse(path, "is not opened:\n" + place.refusal);
        fail(std::string("cannot open trace file ") + path + " (QEL_TRACE):\n" + reason(errno));
    }
    struct stat st;
    if (place.thing >= 0) {
        if (::fstat(place.thing, &st) == 0 && S_ISFIFO(st.st_mode)) refuse(path, "is a pipe, not a file");
        refuse(path, "is not a regular file");
    }
    if (::fstatat(place.folder, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        std::string why = refusal(st, place, -1);
        if (!why.empty()) refuse(path, why);
    } else if (names_file_in_use(place, nullptr, -1)) {
        refuse(path, "is a file this run writes");
    }
    int fd = ::openat(place.folder, place.leaf.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) fail(std::string("cannot open trace file ") + path + " (QEL_TRACE):\n" + reason(errno));
    std::string why = ::fstat(fd, &st) == 0 ? refusal(st, place, fd) : reason(errno);
    if (!why.empty()) {
        ::close(fd);
        refuse(path, why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    note_trace_file(&st);
    return fd;
}

}  // namespace qel::platform
