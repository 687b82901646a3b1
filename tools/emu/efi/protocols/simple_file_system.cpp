// The volume FS0: (the folder qelefi runs in) as a device of its own: the
// handle every image is loaded from (its loaded image's DeviceHandle), with
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, whose OpenVolume gives the root folder,
// and a device path, a single vendor node, which a file path node after it
// extends to a file on the volume (LoadImage's path).
#include "protocols.h"

#include "../efi_status.h"

namespace qel::efiemu {
namespace {

constexpr uint64_t kRevision = 0x00010000;
// HARDWARE_DEVICE_PATH, HW_VENDOR_DP, with a GUID of qelefi's own.
constexpr uint8_t kVendorNode[20] = {0x01, 0x04, 20,   0,    0x51, 0x45, 0x4C, 0x45, 0x46, 0x49,
                                     0x46, 0x53, 0x30, 0x3A, 0x5C, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kEndNode[4] = {uefi::kEndPath, uefi::kEndEntirePath, 4, 0};

uint64_t open_volume(Machine& m, const Args& a) {
    uint64_t root = 0;
    uint64_t result = m.files.open_root(&root);
    if (result == status::kSuccess && !answer64(m, a[1], root, "OpenVolume")) m.files.close(root);
    return result;
}

constexpr Field kFields[] = {{"OpenVolume", open_volume, 2}};
static_assert(8 + 8 * slot(kFields, "OpenVolume") == offsetof(uefi::EFI_SIMPLE_FILE_SYSTEM_PROTOCOL, OpenVolume));

}  // namespace

uint64_t install_simple_file_system(Machine& m) {
    Bytes protocol(8 + 8 * std::size(kFields));
    protocol.put<uint64_t>(0, kRevision);
    uint64_t address = protocol.place(m);
    lay_out(m, address + 8, "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL", kFields);
    return address;
}

std::vector<uint8_t> volume_device_path() {
    std::vector<uint8_t> path(sizeof kVendorNode + sizeof kEndNode);
    std::memcpy(path.data(), kVendorNode, sizeof kVendorNode);
    std::memcpy(path.data() + sizeof kVendorNode, kEndNode, sizeof kEndNode);
    return path;
}

}  // namespace qel::efiemu
