/*
 * Moves whole buffers through the raw read and write calls and builds the program's messages on
 * top of them. warn and fail both go through say, which hands one finished line to write_all; fail
 * then exits.
 */
#include "posix_io.h"

#include "backend.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qel::platform {

size_t write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 also ends the loop, which would otherwise spin. After a failed write errno
        // is left as it was, so the caller can report why the count is short.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t read_all(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The name the program was started by (qelflash, usbkeys, qeldos, ...), so
// that a user who ran several tools reads which one is speaking.
std::string program_name() { return program_invocation_short_name; }

void say(const std::string& what) {
    std::string line = program_name() + ": " + what + "\n";
    write_all(2, line.data(), line.size());
}

void fail(const std::string& what) {
    say(what);
    sys_exit(fail_status());
}

void warn(const std::string& what) { say("warning: " + what); }

std::string reason(int error) { return std::strerror(error); }

std::string hex(unsigned value, int digits) {
    std::string text(static_cast<size_t>(digits), '0');
    // Filled from the right, so higher digits that do not fit are dropped: 0x1FF2C with 4 digits
    // gives "FF2C".
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 0xF];
    return text;
}

}  // namespace qel::platform
