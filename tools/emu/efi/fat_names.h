// The file names a UEFI program gives the shell, read by FAT's rule for long
// names, so that a name that fails on a FAT stick fails here too. The folder
// qelefi runs in is the shell's current folder and the root of its one
// volume, FS0:.
#pragma once

#include <string>
#include <vector>

namespace qel::efiemu {

// One part of a path: 1 to 255 characters after trailing dots and blanks
// are dropped (FAT drops them: "X." is X), none of them a control character
// or one of " * / : < > ? \ |. Case does not matter; "." and ".." are not
// names. The programs take ASCII names only: anything else is no name.
bool fat_name_valid(const std::string& part);

// A path on the one volume ("FS0:\SUB\X.BIN", "\X.BIN", "SUB\X.BIN",
// "X.BIN", with \ or / between parts), split into its parts with trailing
// dots and blanks dropped, "." and ".." kept for the folder to resolve.
// False for another volume, an empty part or one that is not a valid name:
// the shell answers such a path as one that is not found.
bool split_fat_path(const std::u16string& path, std::vector<std::string>* parts);
// The same for a path given to the volume itself (EFI_FILE_PROTOCOL's Open,
// a file path node): a volume's name ("fs0:") is no part of such a path, so
// one that holds a ':' is not found either.
bool split_volume_path(const std::u16string& path, std::vector<std::string>* parts);

}  // namespace qel::efiemu
