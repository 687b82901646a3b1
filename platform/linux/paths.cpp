#include "paths.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace qel::platform {
namespace {

// The kernel's own bound on the links of one name.
constexpr int kMaxLinks = 40;

std::string joined(const std::string& folder, const std::string& part) {
    if (folder.empty()) return part;
    return folder.back() == '/' ? folder + part : folder + "/" + part;
}

// The parts of a name, in order; empty parts (a doubled or a final '/')
// are dropped, as the kernel drops them.
void push_parts(const std::string& name, std::deque<std::string>* parts) {
    std::deque<std::string> found;
    std::string::size_type start = 0;
    while (start <= name.size()) {
        std::string::size_type slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        if (slash > start) found.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    parts->insert(parts->begin(), found.begin(), found.end());
}

// Another user's link in a sticky world-writable folder is followed only
// when it is that folder owner's: what the kernel's rule allows.
bool may_follow(const struct stat& link, Place* at, const std::string& shown) {
    if (link.st_uid == ::geteuid() || link.st_uid == at->folder_stat.st_uid) return true;
    if (!sticky_shared(at->folder_stat)) return true;
    at->refusal = shown + " is another user's symbolic link (uid " + std::to_string(link.st_uid) +
                  ")\nin the sticky world-writable folder " + at->shown_folder() + "; it is not followed";
    errno = EACCES;
    return false;
}

bool enter(Place* at, int folder, const std::string& name) {
    if (folder < 0) return false;
    if (::fstat(folder, &at->folder_stat) != 0) {
        ::close(folder);
        return false;
    }
    if (at->folder >= 0) ::close(at->folder);
    at->folder = folder;
    at->folder_name = name;
    return true;
}

bool on_procfs(int folder) {
    struct statfs fs;
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A link of /proc whose target is no name (pipe:[1234], or the "12345"
// of /proc/self) is followed by the kernel, which knows where it leads;
// such links are the process's own, never planted.
enum class Kernel { No, Entered, Thing, Failed };
Kernel follow_kernel_link(Place* at, const std::string& part, const std::string& target, bool last) {
    if (!target.empty() && target[0] == '/') return Kernel::No;
    if (!on_procfs(at->folder)) return Kernel::No;
    int fd = ::openat(at->folder, part.c_str(), O_PATH | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return Kernel::Failed;
    }
    if (S_ISDIR(st.st_mode)) return enter(at, fd, joined(at->folder_name, part)) ? Kernel::Entered : Kernel::Failed;
    if (!last) {
        ::close(fd);
        errno = ENOTDIR;
        return Kernel::Failed;
    }
    at->thing = fd;
    return Kernel::Thing;
}

// One link on the way: checked, then its target put in front of the parts
// still to walk, from the root for an absolute target.
bool follow(Place* at, const std::string& part, const struct stat& link, std::deque<std::string>* parts,
            int* links, bool* done) {
    const std::string shown = joined(at->folder_name, part);
    if (!may_follow(link, at, shown)) return false;
    if (++*links > kMaxLinks) {
        errno = ELOOP;
        return false;
    }
    char target[4096];
    ssize_t n = ::readlinkat(at->folder, part.c_str(), target, sizeof target - 1);
    if (n < 0) return false;
    target[n] = '\0';
    switch (follow_kernel_link(at, part, target, parts->empty())) {
        case Kernel::Entered: return true;
        case Kernel::Thing: *done = true; return true;
        case Kernel::Failed: return false;
        case Kernel::No: break;
    }
    if (target[0] == '/' && !enter(at, ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC), "/")) return false;
    push_parts(target, parts);
    return true;
}

}  // namespace

Place::~Place() {
    if (folder >= 0) ::close(folder);
    if (thing >= 0) ::close(thing);
}

std::string Place::name() const { return joined(folder_name, leaf); }

std::string Place::shown_folder() const { return folder_name.empty() ? "." : folder_name; }

int Place::release_folder() {
    int fd = folder;
    folder = -1;
    return fd;
}

bool sticky_shared(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

bool find_place(const std::string& name, Place* place, bool follow_last) {
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    const bool absolute = name[0] == '/';
    if (!enter(place, ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC), absolute ? "/" : ""))
        return false;
    std::deque<std::string> parts;
    push_parts(name, &parts);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        const bool last = parts.empty();
        struct stat st;
        if (::fstatat(place->folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return false;
            place->leaf = part;  // a name still to be made
            return true;
        }
        if (S_ISLNK(st.st_mode) && (follow_last || !last)) {
            bool done = false;
            if (!follow(place, part, st, &parts, &links, &done)) return false;
            if (done) return true;
            continue;
        }
        if (last) {
            place->leaf = part;
            return true;
        }
        int next = ::openat(place->folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (!enter(place, next, joined(place->folder_name, part))) return false;
    }
    place->leaf.assign(1, '.');  // the name was "/" or only "." and ".." parts: a folder
    return true;
}

}  // namespace qel::platform
