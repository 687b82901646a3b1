// EFI_BOOT_SERVICES: the seven the UEFI layer calls. Every other field stops
// the run, named.
#include "protocols.h"

#include "../efi_status.h"

namespace qel::efiemu {
namespace {

constexpr uint64_t kSignature = 0x56524553544F4F42ull;  // "BOOTSERV"

uint64_t free_pool(Machine& m, const Args& a) {
    if (!m.pool.free(a[0])) stop(m, "FreePool of " + where(m, a[0]) + ", which the pool did not give");
    return status::kSuccess;
}

// Checking the break event clears it.
uint64_t check_event(Machine& m, const Args& a) {
    if (a[0] == kBreakEvent) {
        bool was = m.break_signalled;
        m.break_signalled = false;
        return was ? status::kSuccess : status::kNotReady;
    }
    if (a[0] == kWaitForKeyEvent) return m.keys.empty() ? status::kNotReady : status::kSuccess;
    stop(m, "CheckEvent of " + emu::hex(a[0], 9) + ", an event the firmware did not give");
    return status::kInvalidParameter;
}

// A protocol known to the machine but not installed here answers as
// firmware does; one it does not know stops the run.
uint64_t find(Machine& m, std::vector<Protocol>& protocols, uint64_t guid_address, uint64_t out, uint64_t absent,
              const char* service) {
    uint8_t guid[16];
    if (!guid_at(m, guid_address, guid, service)) return status::kInvalidParameter;
    for (const Protocol& p : protocols) {
        if (std::memcmp(p.guid, guid, 16) != 0) continue;
        if (!p.interface) return absent;
        return answer64(m, out, p.interface, service) ? status::kSuccess : status::kInvalidParameter;
    }
    stop(m, std::string(service) + " of protocol " + guid_name(guid) + ", which the firmware does not serve");
    return status::kUnsupported;
}

uint64_t handle_protocol(Machine& m, const Args& a) {
    auto handle = m.handles.find(a[0]);
    if (handle == m.handles.end()) {
        stop(m, "HandleProtocol on " + emu::hex(a[0], 9) + ", a handle the firmware did not give");
        return status::kInvalidParameter;
    }
    return find(m, handle->second, a[1], a[2], status::kUnsupported, "HandleProtocol");
}

uint64_t locate_protocol(Machine& m, const Args& a) {
    return find(m, m.located, a[0], a[2], status::kNotFound, "LocateProtocol");
}

uint64_t exit_image(Machine& m, const Args& a) {
    if (a[0] != kImageHandle) {
        stop(m, "Exit of " + emu::hex(a[0], 9) + ", a handle the firmware did not give");
    } else {
        program_exit(m, a[1]);
    }
    return status::kSuccess;
}

uint64_t stall_service(Machine& m, const Args& a) {
    stall(m, a[0]);
    return status::kSuccess;
}

uint64_t set_watchdog_timer(Machine& m, const Args& a) {
    m.watchdog_s = a[0];
    return status::kSuccess;
}

constexpr Field kFields[] = {
    {"RaiseTPL"}, {"RestoreTPL"}, {"AllocatePages"}, {"FreePages"}, {"GetMemoryMap"}, {"AllocatePool"},
    {"FreePool", free_pool, 1}, {"CreateEvent"}, {"SetTimer"}, {"WaitForEvent"}, {"SignalEvent"}, {"CloseEvent"},
    {"CheckEvent", check_event, 1}, {"InstallProtocolInterface"}, {"ReinstallProtocolInterface"},
    {"UninstallProtocolInterface"}, {"HandleProtocol", handle_protocol, 3}, {"Reserved"},
    {"RegisterProtocolNotify"}, {"LocateHandle"}, {"LocateDevicePath"}, {"InstallConfigurationTable"},
    {"LoadImage"}, {"StartImage"}, {"Exit", exit_image, 4}, {"UnloadImage"}, {"ExitBootServices"},
    {"GetNextMonotonicCount"}, {"Stall", stall_service, 1}, {"SetWatchdogTimer", set_watchdog_timer, 4},
    {"ConnectController"}, {"DisconnectController"}, {"OpenProtocol"}, {"CloseProtocol"},
    {"OpenProtocolInformation"}, {"ProtocolsPerHandle"}, {"LocateHandleBuffer"},
    {"LocateProtocol", locate_protocol, 3}, {"InstallMultipleProtocolInterfaces"},
    {"UninstallMultipleProtocolInterfaces"}, {"CalculateCrc32"}, {"CopyMem"}, {"SetMem"}, {"CreateEventEx"},
};

constexpr size_t at(std::string_view name) { return sizeof(uefi::EFI_TABLE_HEADER) + 8 * slot(kFields, name); }
static_assert(at("FreePool") == offsetof(uefi::EFI_BOOT_SERVICES, FreePool));
static_assert(at("CheckEvent") == offsetof(uefi::EFI_BOOT_SERVICES, CheckEvent));
static_assert(at("HandleProtocol") == offsetof(uefi::EFI_BOOT_SERVICES, HandleProtocol));
static_assert(at("Exit") == offsetof(uefi::EFI_BOOT_SERVICES, Exit));
static_assert(at("Stall") == offsetof(uefi::EFI_BOOT_SERVICES, Stall));
static_assert(at("SetWatchdogTimer") == offsetof(uefi::EFI_BOOT_SERVICES, SetWatchdogTimer));
static_assert(at("LocateProtocol") == offsetof(uefi::EFI_BOOT_SERVICES, LocateProtocol));

}  // namespace

uint64_t install_boot_services(Machine& m) {
    return install_service_table(m, kSignature, "EFI_BOOT_SERVICES", kFields);
}

}  // namespace qel::efiemu
