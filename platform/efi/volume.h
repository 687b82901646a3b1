// The file system under the layer's files: the shell's file functions when
// the shell started the program, else the volume it was loaded from
// (volume.cpp says how names are taken on each).
#pragma once

#include "layer.h"

namespace qel::efi::volume {

using File = void*;  // a shell file handle, or an EFI_FILE_PROTOCOL

constexpr int kNameMax = 260;  // UCS-2 characters of a name, with the NUL
// An EFI_FILE_INFO with a name of kNameMax characters, in bytes.
constexpr UINTN kInfoBytes = (kFileInfoFixed + 2 * kNameMax + 7) / 8 * 8;

// 0 when name cannot be opened in mode (kFileRead, | kFileWrite, | kFileCreate).
File open(const CHAR16* name, UINT64 mode);
EFI_STATUS close(File f);
EFI_STATUS read(File f, UINTN* size, void* buffer);
EFI_STATUS write(File f, UINTN* size, const void* buffer);
EFI_STATUS flush(File f);
EFI_STATUS remove(File f);  // closes it too
EFI_STATUS position(File f, UINT64* at);
EFI_STATUS set_position(File f, UINT64 at);
EFI_STATUS size(File f, UINT64* bytes);
// The file's information, name included, into a buffer of capacity bytes;
// false when it is not known or does not fit.
bool info(File f, EFI_FILE_INFO* into, UINTN capacity);
// A new name (within the file's folder) or a new size.
EFI_STATUS set_info(File f, const EFI_FILE_INFO* info);

// The status of the last call that failed (the launcher names a full or
// write-protected stick by it).
EFI_STATUS last_error();

// At the exit: the volume's root, opened at the first file, is closed.
void close_volume();

}  // namespace qel::efi::volume
