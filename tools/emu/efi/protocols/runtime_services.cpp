// EFI_RUNTIME_SERVICES: GetTime, the board's time of day through the
// platform library (the date is the host's: the platform keeps none).
#include "protocols.h"

#include "../efi_status.h"
#include "platform.h"

#include <ctime>

namespace qel::efiemu {
namespace {

constexpr uint64_t kSignature = 0x56524553544E5552ull;  // "RUNTSERV"

uint64_t get_time(Machine& m, const Args& a) {
    // a[1] points at the optional capabilities structure; a null pointer means the program does
    // not want it.
    if (a[1] != 0) {
        stop(m, "GetTime's capabilities are not served");
        return status::kUnsupported;
    }
    struct time t;
    gettime(&t);
    std::time_t now = std::time(nullptr);
    std::tm date{};
    localtime_r(&now, &date);
    // Supplies the date; its time of day is then overwritten with the platform's.
    uefi::EFI_TIME time = efi_time(date);
    time.Hour = t.ti_hour;
    time.Minute = t.ti_min;
    time.Second = t.ti_sec;
    // Hundredths to nanoseconds: 37 gives 370,000,000, which fits in 32 bits.
    time.Nanosecond = t.ti_hund * 10000000u;
    return answer_at(m, a[0], &time, sizeof time, "GetTime") ? status::kSuccess : status::kInvalidParameter;
}

// Position is layout here too: GetTime is slot 0, directly after the table header, and the names
// without handlers keep the later slots in place.
constexpr Field kFields[] = {
    {"GetTime", get_time, 2}, {"SetTime"}, {"GetWakeupTime"}, {"SetWakeupTime"}, {"SetVirtualAddressMap"},
    {"ConvertPointer"}, {"GetVariable"}, {"GetNextVariableName"}, {"SetVariable"},
    {"GetNextHighMonotonicCount"}, {"ResetSystem"}, {"UpdateCapsule"}, {"QueryCapsuleCapabilities"},
    {"QueryVariableInfo"},
};

static_assert(sizeof(uefi::EFI_TABLE_HEADER) + 8 * slot(kFields, "GetTime") ==
              offsetof(uefi::EFI_RUNTIME_SERVICES, GetTime));

}  // namespace

uint64_t install_runtime_services(Machine& m) {
    return install_service_table(m, kSignature, "EFI_RUNTIME_SERVICES", kFields);
}

}  // namespace qel::efiemu
