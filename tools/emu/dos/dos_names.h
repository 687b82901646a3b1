// The file names a DOS program gives INT 21h, read by one DOS's rule so that
// a name that fails on DOS fails here too: FreeDOS's, which refuses a name
// longer than 8.3 rather than cutting it short as MS-DOS does.
#pragma once

#include <string>
#include <vector>

namespace qel::dosemu {

// One part of a path: 1 to 8 characters, then optionally a dot and 1 to 3
// more ("EC.BIN", "KBC"), none of them a control character or one of
// * ? . / \ " [ ] : | < > + = ; , (the dot only before the extension).
// Case does not matter; "." and ".." are not names.
bool dos_name_valid(const std::string& part);

// A path on the machine's one drive, C: ("C:\SUB\X.BIN", "\X.BIN",
// "X.BIN", "C:..\X.BIN", with \ or / between parts), split into its parts,
// "." and ".." kept for the folder to resolve; the current folder is always
// the root. False for another drive, an empty part or one that is not a
// valid name: DOS answers such a path as one that does not exist.
bool split_dos_path(const std::string& path, std::vector<std::string>* parts);

}  // namespace qel::dosemu
