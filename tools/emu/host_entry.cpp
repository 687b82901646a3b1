/*
 * Asks the host afresh on each call what a path is, keeping no state: stat judges what a symbolic
 * link leads to, lstat the link itself, so a link to a regular file is readable but not
 * changeable.
 */
#include "host_entry.h"

#include "files.h"

#include <cerrno>
#include <sys/stat.h>

namespace qel::emu {

bool host_not_a_file(const std::string& host) {
    struct stat st;
    bool special = ::stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    return special || qel::platform::is_own_path(host.c_str());
}

bool host_is_link(const std::string& host) {
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool host_changeable(const std::string& host) {
    struct stat st;
    return ::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !qel::platform::is_own_path(host.c_str());
}

std::string program_file_refusal(const std::string& host, const std::string& what, uint64_t most) {
    struct stat st;
    bool found = ::stat(host.c_str(), &st) == 0;
    // errno counts only after a failed stat; any other failure gets the second message.
    if (!found && errno == ENOENT) return "no such file";
    bool readable = found && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= most;
    return readable ? "" : "not a file " + what + " can be read from";
}

}  // namespace qel::emu
