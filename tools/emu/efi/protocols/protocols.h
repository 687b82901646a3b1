// The firmware's tables, one file per protocol. Each holds the protocol's
// layout as a table of field -> handler, its handlers, and one install
// that lays the structure into the firmware's memory, every function
// pointer at a trap of its own (traps.h). The layouts are checked against
// the UEFI layer's own declarations (efi.h), so runner and layer agree on
// every field the layer calls.
#pragma once

#include "../machine.h"
#include "efi.h"

#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

namespace qel::efiemu {

namespace uefi = qel::efi;

// The place of a field in its table, for the checks against efi.h.
constexpr size_t slot(std::span<const Field> fields, std::string_view name) {
    for (size_t i = 0; i < fields.size(); ++i)
        if (std::string_view(fields[i].name) == name) return i;
    return ~size_t{0};
}

// A structure built on the host, then placed in the firmware's memory.
struct Bytes {
    explicit Bytes(size_t size) : data(size, 0) {}
    template <typename T>
    void put(size_t at, T value) { std::memcpy(data.data() + at, &value, sizeof value); }
    // A table header: signature, revision 2.70, the structure's size.
    void header(uint64_t signature) {
        put<uint64_t>(0, signature);
        put<uint32_t>(8, 2 << 16 | 70);
        put<uint32_t>(12, static_cast<uint32_t>(data.size()));
    }
    uint64_t place(Machine& m) const { return firmware_put(m, data.data(), data.size()); }
    std::vector<uint8_t> data;
};

// A service table: its header, then one entry point per field.
uint64_t install_service_table(Machine& m, uint64_t signature, const char* name, std::span<const Field> fields);

// A date and time of the host's clock as EFI_TIME (no time zone given).
uefi::EFI_TIME efi_time(const std::tm& t);

// Writes value where the program asked for an answer; false (the run
// stopped) when that is not memory the program may write.
bool answer_at(Machine& m, uint64_t address, const void* value, size_t size, const char* service);
inline bool answer64(Machine& m, uint64_t address, uint64_t value, const char* service) {
    return answer_at(m, address, &value, 8, service);
}
// The GUID at address, or false (the run stopped).
bool guid_at(Machine& m, uint64_t address, uint8_t guid[16], const char* service);
std::string guid_name(const uint8_t guid[16]);

// A protocol of a handle; interface 0 for one known and not installed.
Protocol protocol(const uefi::EFI_GUID& guid, uint64_t interface, const char* name);

uint64_t install_boot_services(Machine& m);
// The boot services that are files of their own: images.cpp, events.cpp.
uint64_t load_image_service(Machine& m, const Args& a);
uint64_t start_image_service(Machine& m, const Args& a);
uint64_t exit_service(Machine& m, const Args& a);
uint64_t unload_image_service(Machine& m, const Args& a);
uint64_t create_event_service(Machine& m, const Args& a);
uint64_t set_timer_service(Machine& m, const Args& a);
uint64_t wait_for_event_service(Machine& m, const Args& a);
uint64_t close_event_service(Machine& m, const Args& a);
uint64_t check_event_service(Machine& m, const Args& a);

uint64_t install_runtime_services(Machine& m);
uint64_t install_text_output(Machine& m);  // one instance; ConOut and StdErr each get one
uint64_t install_text_input(Machine& m);
// An image's loaded-image protocol, in memory the caller may write (its
// load options), with options as its load options, loaded by parent.
uint64_t install_loaded_image(Machine& m, const Image& image, const std::u16string& options, uint64_t parent);
uint64_t install_shell_parameters(Machine& m);
uint64_t install_shell(Machine& m);
uint64_t install_simple_file_system(Machine& m);
void install_file_protocol(Machine& m);  // the instances of every file handle
// The volume's device path, its end node included.
std::vector<uint8_t> volume_device_path();

// What the program left for the shell when it exits: false (the run
// stopped) when a Ctrl-C is still pending, which would make the shell
// abandon the script that started it.
bool break_taken(Machine& m);

}  // namespace qel::efiemu
