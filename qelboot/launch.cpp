#include "launch.h"

#include "capture.h"
#include "command_file.h"

namespace qel::launcher {
namespace {

using namespace efi;

constexpr UINTN kPathMax = 512;
constexpr UINTN kOptionsMax = kFileNameMax + 1 + kLineMax + 1;

UINT8 path[kPathMax];
CHAR16 options[kOptionsMax];

UINTN node_length(const UINT8* node) { return node[2] | static_cast<UINTN>(node[3]) << 8; }

// Appends a node of length bytes at *used; false when the path is full.
bool append(const UINT8* node, UINTN length, UINTN* used)
{
    if (length < 4 || length > kPathMax - *used) return false;
    for (UINTN i = 0; i < length; ++i) path[*used + i] = node[i];
    *used += length;
    return true;
}

// The device path of file in the stick's root: the stick's own path (the
// device the launcher was loaded from), a file path node "\FILE", the end.
bool file_path(const char* file)
{
    EFI_LOADED_IMAGE_PROTOCOL* own = loaded_image();
    void* found = nullptr;
    if (!own || !own->DeviceHandle || boot->HandleProtocol(own->DeviceHandle, &kDevicePathGuid, &found) != kSuccess)
        return false;
    UINTN used = 0;
    for (auto* node = static_cast<const UINT8*>(found); node[0] != kEndPath || node[1] != kEndEntirePath;
         node += node_length(node))
        if (!append(node, node_length(node), &used)) return false;
    UINT8 file_node[4 + 2 * (kFileNameMax + 2)];
    UINTN length = 4;
    file_node[length++] = '\\';
    file_node[length++] = 0;
    for (const char* c = file; *c; ++c) {
        file_node[length++] = static_cast<UINT8>(*c);
        file_node[length++] = 0;
    }
    file_node[length++] = 0;
    file_node[length++] = 0;
    file_node[0] = kMediaPath;
    file_node[1] = kFilePathNode;
    file_node[2] = static_cast<UINT8>(length);
    file_node[3] = 0;
    const UINT8 end[4] = {kEndPath, kEndEntirePath, 4, 0};
    return append(file_node, length, &used) && append(end, sizeof end, &used);
}

// "FILE ARGUMENTS" in UCS-2; its size in bytes with the NUL.
UINT32 set_options(const char* file, const char* arguments)
{
    UINTN n = 0;
    for (const char* c = file; *c; ++c) options[n++] = static_cast<CHAR16>(*c);
    if (*arguments) options[n++] = u' ';
    for (const char* c = arguments; *c && n + 1 < kOptionsMax; ++c) options[n++] = static_cast<CHAR16>(*c);
    options[n] = 0;
    return static_cast<UINT32>(2 * (n + 1));
}

}  // namespace

Launch run_program(const char* file, const char* arguments)
{
    if (!file_path(file)) return {false, kNotFound};
    EFI_HANDLE child = nullptr;
    EFI_STATUS loaded = boot->LoadImage(0, image, path, nullptr, 0, &child);
    // An image loaded but refused to run (Secure Boot's deferred ones) is
    // the caller's to unload.
    if (loaded == kSecurityViolation && child) boot->UnloadImage(child);
    void* found = nullptr;
    if (loaded == kSuccess && boot->HandleProtocol(child, &kLoadedImageGuid, &found) != kSuccess) {
        boot->UnloadImage(child);
        loaded = kLoadError;
    }
    if (loaded != kSuccess) return {false, loaded};
    auto* child_image = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(found);
    child_image->LoadOptionsSize = set_options(file, arguments);
    child_image->LoadOptions = options;
    UINTN exit_data_size = 0;
    CHAR16* exit_data = nullptr;
    capture_begin();
    EFI_STATUS status = boot->StartImage(child, &exit_data_size, &exit_data);
    capture_end();
    if (exit_data) boot->FreePool(exit_data);
    return {true, status};
}

const char* load_refusal(EFI_STATUS status)
{
    switch (status) {
        case kNotFound: return "it is not on the stick";
        case kSecurityViolation:
        case kAccessDenied: return "Secure Boot refused it: it is not signed with a key the firmware trusts";
        case kUnsupported:
        case kLoadError: return "it is not a UEFI program for this machine";
        default: return "the firmware could not load it";
    }
}

}  // namespace qel::launcher
