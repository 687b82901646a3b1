// Descriptors 0, 1 and 2 are open before anything else runs. A program
// started with one of them closed would otherwise give that number to the
// first file it opens (a dump, the board's flash or lock, the trace), and
// its console text would go into that file. A closed one is filled with
// /dev/null opened the other way round (standard input for writing, the
// console for reading), so reading or printing through it fails as it did
// on the closed descriptor: what is printed is dropped.
//
// The entry sits in the program's pre-initialisation array, which runs
// before any library's or our own constructors, and the platform library's
// users link this file through the symbol it defines (CMakeLists.txt).
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// The lowest free number is the one being filled: every lower one is open.
// Without /dev/null (a bare chroot) a descriptor of the root folder opened
// for its path alone takes the place; reads and writes on it fail too.
void fill(int fd) {
    int stand_in = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (stand_in < 0) stand_in = ::open("/", O_PATH | O_DIRECTORY);
    if (stand_in == fd) return;
    if (stand_in >= 0) ::close(stand_in);
    ::_exit(1);  // nothing can stand in: better no run than a console in a file
}

void open_standard_handles(int, char**, char**) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (!is_open(fd)) fill(fd);
    }
}

}  // namespace

extern "C" {
// Named by the link of every program that uses the platform library.
__attribute__((used, section(".preinit_array"))) void (*qel_standard_handles)(int, char**, char**) =
    open_standard_handles;
}
