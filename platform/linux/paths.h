// Names resolved part by part, as the kernel resolves them, but holding
// every symbolic link on the way to the rule of fs.protected_symlinks,
// which a tool run as root keeps itself: on a machine where the rule is off
// (or in a folder it does not cover) another user could otherwise plant
// /tmp/x/evil -> /root and have root's dump or trace written through it.
// Each folder is held open while the walk goes on from it, so a part that
// is swapped for a link after it was looked at is never followed either.
#pragma once

#include <string>
#include <sys/stat.h>

namespace qel::platform {

// Where a name leads: the folder its last part lies in, held open, and
// that part (which need not exist, and is no link that could be followed);
// or, for a link of the kernel's own that leads to no name
// (/proc/self/fd/1 of a pipe), the thing itself.
class Place {
public:
    Place() = default;
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    int folder = -1;            // O_PATH descriptor of the folder
    std::string leaf;           // the last part in it; empty when thing is set
    int thing = -1;             // O_PATH descriptor of what a kernel link leads to
    std::string folder_name;    // the folder as it was reached, for messages
    struct stat folder_stat {};
    std::string refusal;        // why a link on the way is not followed

    std::string name() const;   // folder_name and leaf, for messages
    std::string shown_folder() const;  // folder_name, "." for the current folder
    // Gives up the folder's descriptor to the caller.
    int release_folder();
};

// Resolves name into place; a link as its last part is followed too when
// follow_last is set, and is the leaf otherwise. False with errno set when
// a part on the way is missing or not a folder, or when a link may not be
// followed (EACCES, and refusal says which link and why).
bool find_place(const std::string& name, Place* place, bool follow_last = true);

// A folder anybody may create files in and only their owners remove them
// from (/tmp): the folders the kernel's protected rules are about.
bool sticky_shared(const struct stat& folder);

}  // namespace qel::platform
