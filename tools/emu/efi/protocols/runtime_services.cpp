// EFI_RUNTIME_SERVICES: GetTime, the board's time of day through the
// platform library (the date is the host's: the platform keeps none);
// GetVariable of SecureBoot, off as on a machine that has it switched off;
// ResetSystem's power-off, which ends the run with the status it is given,
// as the boot stick's launcher ends.
#include "protocols.h"

#include "../efi_status.h"
#include "../text.h"
#include "platform.h"

#include <ctime>

namespace qel::efiemu {
namespace {

// The low byte, 0x52 or "R", lies first in little-endian memory, so the bytes there read in the
// order of the text.
constexpr uint64_t kSignature = 0x56524553544E5552ull;  // "RUNTSERV"

uint64_t get_time(Machine& m, const Args& a) {
    if (a[1] != 0) {
        stop(m, "GetTime's capabilities are not served");
        return status::kUnsupported;
    }
    struct time t;
    gettime(&t);
    std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    uefi::EFI_TIME time = efi_time(date);
    // The host's hour, minute and second, already in the structure, are replaced here; its year,
    // month and day stay.
    time.Hour = t.ti_hour;
    time.Minute = t.ti_min;
    time.Second = t.ti_sec;
    // One hundredth is 10,000,000 ns, so 99 gives 990,000,000, which fits the unsigned 32-bit
    // product.
    time.Nanosecond = t.ti_hund * 10000000u;
    return answer_at(m, a[0], &time, sizeof time, "GetTime") ? status::kSuccess : status::kInvalidParameter;
}

// (Name, VendorGuid, Attributes*, DataSize*, Data)
uint64_t get_variable(Machine& m, const Args& a) {
    std::u16string name;
    uint8_t guid[16];
    if (!guest_string16(m, a[0], &name, 256)) {
        stop(m, "GetVariable: the variable's name at " + where(m, a[0]) + " is not in the program's memory");
        return status::kInvalidParameter;
    }
    if (!guid_at(m, a[1], guid, "GetVariable")) return status::kInvalidParameter;
    // Name and vendor GUID must both match: a variable called SecureBoot under another GUID is
    // refused too.
    if (name != u"SecureBoot" || std::memcmp(guid, &uefi::kGlobalVariableGuid, 16) != 0) {
        stop(m, "GetVariable of " + printable(name) + " (" + guid_name(guid) + ") is not served (only SecureBoot)");
        return status::kNotFound;
    }
    // The caller's buffer size must be read before the answer below overwrites it at the same
    // address.
    uint64_t room = 0;
    if (!guest_read(m, a[3], &room, 8)) {
        stop(m, "GetVariable: the data's size at " + where(m, a[3]) + " is not in the program's memory");
        return status::kInvalidParameter;
    }
    constexpr uint32_t kBootServiceAccess = 0x2, kRuntimeAccess = 0x4;
    const uint8_t off = 0;
    uint32_t attributes = kBootServiceAccess | kRuntimeAccess;
    // The attributes are optional: a null pointer skips them. They are written even when the
    // buffer then proves too small.
    if (a[2] && !answer_at(m, a[2], &attributes, 4, "GetVariable")) return status::kInvalidParameter;
    // The needed size goes out before the room is checked, so a program can ask with size 0, get
    // BUFFER_TOO_SMALL and 1, and call again; its data pointer is not touched the first time.
    if (!answer64(m, a[3], 1, "GetVariable")) return status::kInvalidParameter;
    if (room < 1) return status::kBufferTooSmall;
    return answer_at(m, a[4], &off, 1, "GetVariable") ? status::kSuccess : status::kInvalidParameter;
}

// (ResetType, ResetStatus, DataSize, ResetData): only the power-off.
uint64_t reset_system(Machine& m, const Args& a) {
    if (a[0] != uefi::kResetShutdown) {
        stop(m, "ResetSystem of type " + std::to_string(a[0]) + " (a reset) is not served: a run ends with a power-off");
    } else if (a[1] > 255) {
        stop(m, "the program powered off with status 0x" + emu::hex(a[1], 1) + ", which is not a process's exit status");
    } else {
        // The check above keeps the status within 0 to 255, so the narrowing to int loses nothing.
        emu::end_program(m.outcome, m.uc, static_cast<int>(a[1]));
    }
    return status::kSuccess;
}

// Order is layout: a field's index fixes its offset, so entries without a handler must stay to
// hold their places. The number is how many arguments a handler takes, as 5 for GetVariable, which
// reads up to a[4].
constexpr Field kFields[] = {
    {"GetTime", get_time, 2}, {"SetTime"}, {"GetWakeupTime"}, {"SetWakeupTime"}, {"SetVirtualAddressMap"},
    {"ConvertPointer"}, {"GetVariable", get_variable, 5}, {"GetNextVariableName"}, {"SetVariable"},
    {"GetNextHighMonotonicCount"}, {"ResetSystem", reset_system, 4}, {"UpdateCapsule"},
    {"QueryCapsuleCapabilities"}, {"QueryVariableInfo"},
};

// GetVariable has index 6: 24 bytes of header + 8 * 6 = 72. A name missing from the table wraps
// round to 16, inside the header, so its assertion fails.
constexpr size_t at(std::string_view name) { return sizeof(uefi::EFI_TABLE_HEADER) + 8 * slot(kFields, name); }
static_assert(at("GetTime") == offsetof(uefi::EFI_RUNTIME_SERVICES, GetTime));
static_assert(at("GetVariable") == offsetof(uefi::EFI_RUNTIME_SERVICES, GetVariable));
static_assert(at("ResetSystem") == offsetof(uefi::EFI_RUNTIME_SERVICES, ResetSystem));

}  // namespace

uint64_t install_runtime_services(Machine& m) {
    return install_service_table(m, kSignature, "EFI_RUNTIME_SERVICES", kFields);
}

}  // namespace qel::efiemu
