/*
 * Walks a path one part at a time from root, reading the host's directory at each level for names
 * that match and going down through real folders alone. The folders passed are kept in a list in
 * the host's own spelling, so ".." takes one off that list and is not looked up on disk. The walk
 * reads the host and creates nothing.
 */
#include "host_folder.h"

#include <algorithm>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace qel::emu {
namespace {

std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The entries of folder whose names are part's without regard to case.
std::vector<std::string> matching(const std::string& folder, const std::string& part) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        if (strcasecmp(entry->d_name, part.c_str()) == 0) found.push_back(entry->d_name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes an ambiguous answer name the same pair on each
    // run, EC.BIN before ec.bin.
    std::sort(found.begin(), found.end());
    return found;
}

// A folder itself, not a symbolic link to one.
bool real_folder(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

FolderEntry find_in_folder(const std::string& root, const std::vector<std::string>& parts) {
    std::vector<std::string> below;  // the folders passed, as the host spells them
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == "." || part == "..") {
            // With {"a", "..", ".."} the first ".." drops a and the second finds the list empty,
            // so there is no path.
            if (part == ".." && below.empty()) return {};
            if (part == "..") below.pop_back();
            if (last) return {};
            continue;
        }
        std::string folder = root;
        for (const std::string& name : below) folder = join(folder, name);
        std::vector<std::string> found = matching(folder, part);
        if (found.size() > 1) return {FolderEntry::ambiguous, join(folder, found[0]), join(folder, found[1])};
        if (last) {
            if (found.empty()) return {FolderEntry::missing, join(folder, part), ""};
            return {FolderEntry::found, join(folder, found[0]), ""};
        }
        if (found.empty() || !real_folder(join(folder, found[0]))) return {};
        below.push_back(found[0]);
    }
    return {};
}

}  // namespace qel::emu
