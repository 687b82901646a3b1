// EFI_BOOT_SERVICES: those the UEFI layer and the boot stick's launcher
// call (the images' and events' in files of their own). Every other field
// stops the run, named.
#include "protocols.h"

#include "../efi_status.h"
#include "platform.h"

namespace qel::efiemu {
namespace {

// Answers the boot-services calls a guest program makes. Each handler takes the machine and the
// call's arguments, acts on machine state such as the pool, the handles or the watchdog, and
// returns an EFI status. A request it refuses outright stops the run with a reason, yet a status
// is still returned. The field table binds handlers to their places in the structure the guest
// sees, and compile-time checks hold those places to the UEFI layout.
constexpr uint64_t kSignature = 0x56524553544F4F42ull;  // "BOOTSERV"

// The status is success even for a bad address; it is the stop that reports the error.
uint64_t free_pool(Machine& m, const Args& a) {
    if (!m.pool.free(a[0])) stop(m, "FreePool of " + where(m, a[0]) + ", which the pool did not give");
    return status::kSuccess;
}

// A protocol known to the machine but not installed here answers as
// firmware does; one it does not know stops the run.
uint64_t find(Machine& m, std::vector<Protocol>& protocols, uint64_t guid_address, uint64_t out, uint64_t absent,
              const char* service) {
    uint8_t guid[16];
    if (!guid_at(m, guid_address, guid, service)) return status::kInvalidParameter;
    for (const Protocol& p : protocols) {
        if (std::memcmp(p.guid, guid, 16) != 0) continue;
        // A zero interface marks a protocol that is known but not installed. The caller chooses
        // the status for that case, and nothing is written to out. The first entry with a matching
        // GUID decides, so a later duplicate is never reached.
        if (!p.interface) return absent;
        return answer64(m, out, p.interface, service) ? status::kSuccess : status::kInvalidParameter;
    }
    stop(m, std::string(service) + " of protocol " + guid_name(guid) + ", which the firmware does not serve");
    return status::kUnsupported;
}

// The handle is looked up before the GUID is read, and only the protocols listed under that handle
// are searched.
uint64_t handle_protocol(Machine& m, const Args& a) {
    auto handle = m.handles.find(a[0]);
    if (handle == m.handles.end()) {
        stop(m, "HandleProtocol on " + emu::hex(a[0], 9) + ", a handle the firmware did not give");
        return status::kInvalidParameter;
    }
    return find(m, handle->second, a[1], a[2], status::kUnsupported, "HandleProtocol");
}

// The second argument, UEFI's registration key, is ignored: the search covers m.located whatever
// it holds.
uint64_t locate_protocol(Machine& m, const Args& a) {
    return find(m, m.located, a[0], a[2], status::kNotFound, "LocateProtocol");
}

uint64_t stall_service(Machine& m, const Args& a) {
    stall(m, a[0]);
    return status::kSuccess;
}

uint64_t set_watchdog_timer(Machine& m, const Args& a) {
    // Zero disarms the watchdog. The port hooks test this value before each access, so a program
    // that sets 300 and then executes IN is stopped, while one that sets 0 first gets through. The
    // other three arguments have no effect here.
    m.watchdog_s = a[0];
    return status::kSuccess;
}

// CRC-32 as firmware computes it (the system table's, after a change).
uint64_t calculate_crc32(Machine& m, const Args& a) {
    std::vector<uint8_t> data(a[1]);
    if (a[1] > (1u << 20) || !guest_read(m, a[0], data.data(), data.size())) {
        stop(m, "CalculateCrc32: the " + std::to_string(a[1]) + " bytes at " + where(m, a[0]) +
                    " are not in the program's memory");
        return status::kInvalidParameter;
    }
    // CRC-32 starts from all ones and inverts the result, and both steps are done here around
    // crc32_update. The bytes are summed as they stand, so a caller checksumming a table must zero
    // its CRC field first. The answer is written after the data has been copied out, so it may
    // land inside the same range.
    uint32_t crc = crc32_update(0xFFFFFFFF, data.data(), static_cast<DWORD>(data.size())) ^ 0xFFFFFFFF;
    return answer_at(m, a[2], &crc, 4, "CalculateCrc32") ? status::kSuccess : status::kInvalidParameter;
}

// Order matters here: an entry's position sets its offset in the guest's structure, so fields
// without a handler, even Reserved, must keep their places. The number beside a handler is its
// argument count; CreateEvent's five and LoadImage's six go beyond the four passed in registers.
constexpr Field kFields[] = {
    {"RaiseTPL"}, {"RestoreTPL"}, {"AllocatePages"}, {"FreePages"}, {"GetMemoryMap"}, {"AllocatePool"},
    {"FreePool", free_pool, 1}, {"CreateEvent", create_event_service, 5}, {"SetTimer", set_timer_service, 3},
    {"WaitForEvent", wait_for_event_service, 3}, {"SignalEvent"}, {"CloseEvent", close_event_service, 1},
    {"CheckEvent", check_event_service, 1}, {"InstallProtocolInterface"}, {"ReinstallProtocolInterface"},
    {"UninstallProtocolInterface"}, {"HandleProtocol", handle_protocol, 3}, {"Reserved"},
    {"RegisterProtocolNotify"}, {"LocateHandle"}, {"LocateDevicePath"}, {"InstallConfigurationTable"},
    {"LoadImage", load_image_service, 6}, {"StartImage", start_image_service, 3}, {"Exit", exit_service, 4},
    {"UnloadImage", unload_image_service, 1}, {"ExitBootServices"},
    {"GetNextMonotonicCount"}, {"Stall", stall_service, 1}, {"SetWatchdogTimer", set_watchdog_timer, 4},
    {"ConnectController"}, {"DisconnectController"}, {"OpenProtocol"}, {"CloseProtocol"},
    {"OpenProtocolInformation"}, {"ProtocolsPerHandle"}, {"LocateHandleBuffer"},
    {"LocateProtocol", locate_protocol, 3}, {"InstallMultipleProtocolInterfaces"},
    {"UninstallMultipleProtocolInterfaces"}, {"CalculateCrc32", calculate_crc32, 3}, {"CopyMem"}, {"SetMem"},
    {"CreateEventEx"},
};

// The offset is the table header's 24 bytes plus 8 for each earlier field: FreePool, at index 6,
// lands at 24 + 48 = 72.
constexpr size_t at(std::string_view name) { return sizeof(uefi::EFI_TABLE_HEADER) + 8 * slot(kFields, name); }
// Each field with a handler has its own assertion below, so an entry missing or added ahead of one
// breaks the build instead of sending guest calls to the wrong service. A new handler needs an
// assertion too.
static_assert(at("FreePool") == offsetof(uefi::EFI_BOOT_SERVICES, FreePool));
static_assert(at("CheckEvent") == offsetof(uefi::EFI_BOOT_SERVICES, CheckEvent));
static_assert(at("HandleProtocol") == offsetof(uefi::EFI_BOOT_SERVICES, HandleProtocol));
static_assert(at("Exit") == offsetof(uefi::EFI_BOOT_SERVICES, Exit));
static_assert(at("Stall") == offsetof(uefi::EFI_BOOT_SERVICES, Stall));
static_assert(at("SetWatchdogTimer") == offsetof(uefi::EFI_BOOT_SERVICES, SetWatchdogTimer));
static_assert(at("LocateProtocol") == offsetof(uefi::EFI_BOOT_SERVICES, LocateProtocol));
static_assert(at("CreateEvent") == offsetof(uefi::EFI_BOOT_SERVICES, CreateEvent));
static_assert(at("SetTimer") == offsetof(uefi::EFI_BOOT_SERVICES, SetTimer));
static_assert(at("WaitForEvent") == offsetof(uefi::EFI_BOOT_SERVICES, WaitForEvent));
static_assert(at("CloseEvent") == offsetof(uefi::EFI_BOOT_SERVICES, CloseEvent));
static_assert(at("LoadImage") == offsetof(uefi::EFI_BOOT_SERVICES, LoadImage));
static_assert(at("StartImage") == offsetof(uefi::EFI_BOOT_SERVICES, StartImage));
static_assert(at("UnloadImage") == offsetof(uefi::EFI_BOOT_SERVICES, UnloadImage));
static_assert(at("CalculateCrc32") == offsetof(uefi::EFI_BOOT_SERVICES, CalculateCrc32));

}  // namespace

uint64_t install_boot_services(Machine& m) {
    return install_service_table(m, kSignature, "EFI_BOOT_SERVICES", kFields);
}

}  // namespace qel::efiemu
