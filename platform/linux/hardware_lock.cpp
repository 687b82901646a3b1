#include "hardware_lock.h"

#include "kernel_claims.h"
#include "posix_io.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform {
namespace {

bool is_symbolic_link(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A refused open: a link in the lock's place is named as one (O_NOFOLLOW
// answers it with ELOOP), a folder as what it is not.
std::string open_refusal(const std::string& path, int error) {
    if (error == ELOOP && is_symbolic_link(path))
        return "the hardware lock " + path + " is a symbolic link;\nit is not followed";
    if (error == EISDIR) return "the hardware lock " + path + " is not a regular file";
    return "cannot open the hardware lock " + path + "\n(" + reason(error) + ")";
}

}  // namespace

std::string hardware_lock_path() {
    return (std::filesystem::path(system_root()) / "run/qel-hardware.lock").string();
}

// O_NONBLOCK: a FIFO in the lock's place is refused, never waited on.
int lock_hardware(const std::string& path, std::string* why) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = open_refusal(path, errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "the hardware lock " + path + " is not a regular file";
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        *why = error == EWOULDBLOCK ? "the hardware is in use by another run\n(" + path + " is locked)"
                                    : "cannot lock " + path + "\n(" + reason(error) + ")";
        return -1;
    }
    return fd;
}

}  // namespace qel::platform
