// EFI_SYSTEM_TABLE: the consoles, the two service tables, the protocols of
// the image's handle and the shell's, found by GUID.
#include "protocols.h"

#include "../text.h"
#include "typed_words.h"

#include <cstdio>

namespace qel::efiemu {
namespace {

constexpr uint64_t kSignature = 0x5453595320494249ull;  // "IBI SYST"

}  // namespace

// The GUID is copied as it lies in memory, little-endian fields first: kLoadedImageGuid begins A1
// 31 1B 5B. That is the byte order guid_at reads from the program and guid_name prints from. The
// assertion keeps the copy from overrunning p.guid or leaving part of it unset.
Protocol protocol(const uefi::EFI_GUID& guid, uint64_t interface, const char* name) {
    static_assert(sizeof guid == sizeof Protocol::guid);
    Protocol p{{}, interface, name};
    std::memcpy(p.guid, &guid, sizeof guid);
    return p;
}

// Writes a service's answer through a pointer the program gave. On false the run is already
// stopped, so a handler should return before it changes any state: ReadKeyStroke takes its key off
// the queue only after this succeeds.
bool answer_at(Machine& m, uint64_t address, const void* value, size_t size, const char* service) {
    if (guest_write(m, address, value, size)) return true;
    stop(m, std::string(service) + ": its answer's place at " + where(m, address) +
                " is not memory the program may write");
    return false;
}

// On false the run is stopped and guid must not be used.
bool guid_at(Machine& m, uint64_t address, uint8_t guid[16], const char* service) {
    if (guest_read(m, address, guid, 16)) return true;
    stop(m, std::string(service) + ": the GUID at " + where(m, address) + " is not in the program's memory");
    return false;
}

// The pointers follow the 24-byte header, 8 bytes each, so field 0 is at address + 24 and field 3
// at address + 48. The fields must stand in the table's own order, since lay_out goes by position
// alone. The table is placed first because lay_out writes into the program's memory.
uint64_t install_service_table(Machine& m, uint64_t signature, const char* name, std::span<const Field> fields) {
    Bytes table(sizeof(uefi::EFI_TABLE_HEADER) + 8 * fields.size());
    table.header(signature);
    uint64_t address = table.place(m);
    lay_out(m, address + sizeof(uefi::EFI_TABLE_HEADER), name, fields);
    return address;
}

// std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 2 become 2024 and 3.
// Fields not set here stay zero.
uefi::EFI_TIME efi_time(const std::tm& t) {
    uefi::EFI_TIME time{};
    time.Year = static_cast<uint16_t>(t.tm_year + 1900);
    time.Month = static_cast<uint8_t>(t.tm_mon + 1);
    time.Day = static_cast<uint8_t>(t.tm_mday);
    time.Hour = static_cast<uint8_t>(t.tm_hour);
    time.Minute = static_cast<uint8_t>(t.tm_min);
    time.Second = static_cast<uint8_t>(t.tm_sec);
    time.TimeZone = 0x07FF;  // EFI_UNSPECIFIED_TIMEZONE
    return time;
}

// The first three groups are little-endian numbers, so their bytes are printed in reverse; the
// last eight go in order. A1 31 1B 5B 62 95 D2 11 8E 3F comes out as 5B1B31A1-9562-11D2-8E3F. The
// text is 36 characters and its terminator, which fits the 40.
std::string guid_name(const uint8_t g[16]) {
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

// A program started as a boot option has no shell: its parameters and the
// shell's protocol are known and absent (interface 0). Either way it was
// loaded from the volume, whose handle has its file system.
uint64_t install_firmware(Machine& m) {
    m.con_in = install_text_input(m);
    m.con_out = install_text_output(m);
    m.std_err = install_text_output(m);
    uint64_t boot = install_boot_services(m), runtime = install_runtime_services(m);
    Bytes table(sizeof(uefi::EFI_SYSTEM_TABLE));
    table.header(kSignature);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, FirmwareVendor), firmware_string16(m, u"qelefi"));
    table.put<uint32_t>(offsetof(uefi::EFI_SYSTEM_TABLE, FirmwareRevision), 1);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, ConsoleInHandle), kConsoleInHandle);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, ConIn), m.con_in);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, ConsoleOutHandle), kConsoleOutHandle);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, ConOut), m.con_out);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, StandardErrorHandle), kStdErrHandle);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, StdErr), m.std_err);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, RuntimeServices), runtime);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, BootServices), boot);
    table.put<uint64_t>(offsetof(uefi::EFI_SYSTEM_TABLE, ConfigurationTable),
                        unserved_field(m, "EFI_SYSTEM_TABLE.ConfigurationTable"));
    m.system_table = firmware_data_put(m, table.data.data(), table.data.size());

    bool shell = !m.options.boot_option;
    std::vector<Protocol>& image = m.handles[kImageHandle];
    std::u16string line = ucs2_of(m.images[0].name + emu::typed_tail(m.options.args));
    uint64_t loaded = install_loaded_image(m, m.images[0], line, kOpaque + 0x70);
    image.push_back(protocol(uefi::kLoadedImageGuid, loaded, "EFI_LOADED_IMAGE_PROTOCOL"));
    image.push_back(protocol(uefi::kShellParametersGuid, shell ? install_shell_parameters(m) : 0,
                             "EFI_SHELL_PARAMETERS_PROTOCOL"));
    m.located.push_back(protocol(uefi::kShellGuid, shell ? install_shell(m) : 0, "EFI_SHELL_PROTOCOL"));
    install_file_protocol(m);
    std::vector<uint8_t> path = volume_device_path();
    m.handles[kVolumeHandle] = {
        protocol(uefi::kSimpleFileSystemGuid, install_simple_file_system(m), "EFI_SIMPLE_FILE_SYSTEM_PROTOCOL"),
        protocol(uefi::kDevicePathGuid, firmware_put(m, path.data(), path.size()), "EFI_DEVICE_PATH_PROTOCOL"),
    };
    return m.system_table;
}

}  // namespace qel::efiemu
