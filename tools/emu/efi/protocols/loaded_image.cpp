// EFI_LOADED_IMAGE_PROTOCOL, one for each image: where it is, the volume it
// was loaded from, and its load options: the program's are the command line
// as typed (its name first), which the layer reads when it was started
// without the shell; a loaded image's are what its caller puts there.
#include "protocols.h"

namespace qel::efiemu {
namespace {

constexpr Field kUnload[] = {{"Unload"}};

struct Layout {  // the fields after LoadOptions, which efi.h leaves out
    static constexpr size_t image_base = 64, image_size = 72, code_type = 80, data_type = 84, unload = 88, size = 96;
};
static_assert(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) + 8 == Layout::image_base);

constexpr uint32_t kRevision = 0x1000;
constexpr uint32_t kLoaderCode = 1, kLoaderData = 2;

}  // namespace

uint64_t install_loaded_image(Machine& m, const Image& image, const std::u16string& options, uint64_t parent) {
    Bytes protocol(Layout::size);
    protocol.put<uint32_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, Revision), kRevision);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, ParentHandle), parent);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, SystemTable), m.system_table);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle), kVolumeHandle);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, FilePath),
                           unserved_field(m, "EFI_LOADED_IMAGE_PROTOCOL.FilePath"));
    if (!options.empty()) {
        protocol.put<uint32_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize),
                               static_cast<uint32_t>(2 * (options.size() + 1)));
        protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, LoadOptions), firmware_string16(m, options));
    }
    protocol.put<uint64_t>(Layout::image_base, image.base);
    protocol.put<uint64_t>(Layout::image_size, image.size);
    protocol.put<uint32_t>(Layout::code_type, kLoaderCode);
    protocol.put<uint32_t>(Layout::data_type, kLoaderData);
    uint64_t address = firmware_data_put(m, protocol.data.data(), protocol.data.size());
    lay_out(m, address + Layout::unload, "EFI_LOADED_IMAGE_PROTOCOL", kUnload);
    return address;
}

}  // namespace qel::efiemu
