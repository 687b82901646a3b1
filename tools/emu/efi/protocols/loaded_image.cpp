// EFI_LOADED_IMAGE_PROTOCOL: where the image is, and its load options, the
// command line as typed (the program's name first), which the layer reads
// when it was started without the shell.
#include "protocols.h"

#include "../text.h"
#include "typed_words.h"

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

uint64_t install_loaded_image(Machine& m) {
    std::u16string line = ucs2_of(m.program_name + emu::typed_tail(m.options.args));
    Bytes protocol(Layout::size);
    protocol.put<uint32_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, Revision), kRevision);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, ParentHandle), kOpaque + 0x70);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, SystemTable), m.system_table);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle), kVolumeHandle);
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, FilePath),
                           unserved_field(m, "EFI_LOADED_IMAGE_PROTOCOL.FilePath"));
    protocol.put<uint32_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize),
                           static_cast<uint32_t>(2 * (line.size() + 1)));
    protocol.put<uint64_t>(offsetof(uefi::EFI_LOADED_IMAGE_PROTOCOL, LoadOptions), firmware_string16(m, line));
    protocol.put<uint64_t>(Layout::image_base, kImage);
    protocol.put<uint64_t>(Layout::image_size, m.image_size);
    protocol.put<uint32_t>(Layout::code_type, kLoaderCode);
    protocol.put<uint32_t>(Layout::data_type, kLoaderData);
    uint64_t address = protocol.place(m);
    lay_out(m, address + Layout::unload, "EFI_LOADED_IMAGE_PROTOCOL", kUnload);
    return address;
}

}  // namespace qel::efiemu
