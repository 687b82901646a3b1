// One folder of the host as the whole disk a program sees: a name reaches
// the entries inside it and never anything above or beside it, and is
// found without regard to case, as DOS and UEFI find names.
#pragma once

#include <string>
#include <vector>

namespace qel::emu {

struct FolderEntry {
    enum Kind { found, missing, no_path, ambiguous };
    Kind kind = no_path;
    std::string host;   // found: the entry; missing: where it would be made
    std::string other;  // ambiguous: the second entry the name answers to
};

// Resolves a path's parts ("." and ".." among them) inside root ("" for the
// current folder). No path: one that climbs above root, ends in "." or "..",
// or passes through a part that is not a folder of the host (missing, a
// file, or a symbolic link, which could lead out of root). A last part that
// names no entry is missing, to be made with the case it was given in. A
// part that two entries answer to (ec.bin and EC.BIN) is ambiguous: the
// program's file system holds a name once.
FolderEntry find_in_folder(const std::string& root, const std::vector<std::string>& parts);

}  // namespace qel::emu
