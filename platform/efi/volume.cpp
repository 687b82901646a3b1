// The file system the layer's files live on. Started by the UEFI Shell, a
// program takes names as the shell does, through the shell's file
// functions: relative to its current folder ("OLD.BIN", "dumps\OLD.BIN"),
// from the current volume's root ("\OLD.BIN") or on a named volume
// ("fs1:\OLD.BIN"). Started without it (a boot option, or the boot stick's
// launcher), it works on the volume it was loaded from: the loaded image's
// device handle, its simple file system, that volume's root as the current
// folder ("OLD.BIN", "dumps\OLD.BIN", "\OLD.BIN"). A machine with neither
// opens no file.
//
// Each function here is the same operation on either: a shell file handle
// and an EFI_FILE_PROTOCOL are both a volume::File to the rest of the layer.
#include "volume.h"

namespace qel::efi::volume {
namespace {


EFI_FILE_PROTOCOL* root;
bool looked_for_root;
EFI_STATUS last_failure = kSuccess;

EFI_FILE_PROTOCOL* as_file(File f) { return static_cast<EFI_FILE_PROTOCOL*>(f); }

// The volume the program was loaded from, opened once, at the first file.
EFI_FILE_PROTOCOL* own_root()
{
    if (looked_for_root) return root;
    looked_for_root = true;
    EFI_LOADED_IMAGE_PROTOCOL* loaded = loaded_image();
    void* found = nullptr;
    if (!loaded || !loaded->DeviceHandle ||
        boot->HandleProtocol(loaded->DeviceHandle, &kSimpleFileSystemGuid, &found) != kSuccess)
        return nullptr;
    auto* file_system = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(found);
    if (file_system->OpenVolume(file_system, &root) != kSuccess) root = nullptr;
    return root;
}

EFI_STATUS noted(EFI_STATUS status)
{
    if (status != kSuccess) last_failure = status;
    return status;
}

}  // namespace

File open(const CHAR16* name, UINT64 mode)
{
    File handle = nullptr;
    EFI_STATUS status = kNotFound;
    if (shell) {
        status = shell->OpenFileByName(name, &handle, mode);
    } else if (EFI_FILE_PROTOCOL* from = own_root()) {
        EFI_FILE_PROTOCOL* opened = nullptr;
        status = from->Open(from, &opened, name, mode, 0);
        handle = opened;
    }
    return noted(status) == kSuccess ? handle : nullptr;
}

EFI_STATUS close(File f) { return noted(shell ? shell->CloseFile(f) : as_file(f)->Close(as_file(f))); }

EFI_STATUS read(File f, UINTN* size, void* buffer)
{
    return noted(shell ? shell->ReadFile(f, size, buffer) : as_file(f)->Read(as_file(f), size, buffer));
}

EFI_STATUS write(File f, UINTN* size, const void* buffer)
{
    if (shell) return noted(shell->WriteFile(f, size, const_cast<void*>(buffer)));
    return noted(as_file(f)->Write(as_file(f), size, buffer));
}

EFI_STATUS flush(File f) { return noted(shell ? shell->FlushFile(f) : as_file(f)->Flush(as_file(f))); }

EFI_STATUS remove(File f) { return noted(shell ? shell->DeleteFile(f) : as_file(f)->Delete(as_file(f))); }

EFI_STATUS position(File f, UINT64* at)
{
    return noted(shell ? shell->GetFilePosition(f, at) : as_file(f)->GetPosition(as_file(f), at));
}

EFI_STATUS set_position(File f, UINT64 at)
{
    return noted(shell ? shell->SetFilePosition(f, at) : as_file(f)->SetPosition(as_file(f), at));
}

bool info(File f, EFI_FILE_INFO* into, UINTN capacity)
{
    if (!shell) {
        UINTN size = capacity;
        return noted(as_file(f)->GetInfo(as_file(f), &kFileInfoGuid, &size, into)) == kSuccess;
    }
    // The shell answers in pool memory of its own.
    EFI_FILE_INFO* given = shell->GetFileInfo(f);
    if (!given) return false;
    bool fits = given->Size <= capacity;
    const char* from = reinterpret_cast<const char*>(given);
    char* to = reinterpret_cast<char*>(into);
    for (UINTN i = 0; fits && i < given->Size; ++i) to[i] = from[i];
    boot->FreePool(given);
    return fits;
}

EFI_STATUS set_info(File f, const EFI_FILE_INFO* info)
{
    if (shell) return noted(shell->SetFileInfo(f, info));
    return noted(as_file(f)->SetInfo(as_file(f), &kFileInfoGuid, info->Size, info));
}

EFI_STATUS size(File f, UINT64* bytes)
{
    if (shell) return noted(shell->GetFileSize(f, bytes));
    static UINT64 buffer[kInfoBytes / 8];
    auto* file_info = reinterpret_cast<EFI_FILE_INFO*>(buffer);
    if (!info(f, file_info, sizeof buffer)) return last_failure;
    *bytes = file_info->FileSize;
    return kSuccess;
}

void close_volume()
{
    if (root) root->Close(root);
    root = nullptr;
}

EFI_STATUS last_error() { return last_failure; }

}  // namespace qel::efi::volume
