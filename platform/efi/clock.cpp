// Time under UEFI: a millisecond clock from the processor's time-stamp
// counter, delays through the firmware's Stall topped up from that clock,
// and the time of day from the real-time clock.
//
// The TSC is 64 bits wide (it never wraps in a run) and costs one
// instruction to read; its rate is not told by the firmware, so the first
// use of the clock measures it against a Stall of 10 ms, which the firmware
// times with its own timer (the ACPI PM timer on OVMF). A rate a few percent
// off only moves the tools' bounds by as much: every delay is a Stall of its
// full length first.
//
// The milliseconds count from the counter's own zero, not from the
// calibration, so they turn over where the counter's own milliseconds do.
// The tools only take differences of the clock (a DWORD that wraps is
// fine); a machine whose counter follows a clock of whole milliseconds, as
// qelefi's follows the virtual board's, then gives every difference exactly
// as that clock does.
#include "layer.h"

namespace qel::efi {
namespace {

constexpr UINTN kCalibrationUs = 10000;

UINT64 ticks_per_ms;

UINT64 read_tsc()
{
    UINT32 low, high;
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    return (static_cast<UINT64>(high) << 32) | low;
}

void calibrate()
{
    UINT64 before = read_tsc();
    boot->Stall(kCalibrationUs);
    UINT64 after = read_tsc();
    ticks_per_ms = (after - before) / (kCalibrationUs / 1000);
    if (ticks_per_ms != 0) return;
    con_printf("\r\nThe processor's time-stamp counter does not run: no wait can be bounded !!!\r\n");
    sys_exit(fail_status());
}

}  // namespace
}  // namespace qel::efi

using namespace qel::efi;

// Not inlined: the tools' polling loops call it, and its first call's
// calibration stays out of them.
__attribute__((noinline)) DWORD clock_ms(void)
{
    if (ticks_per_ms == 0) calibrate();
    return static_cast<DWORD>(read_tsc() / ticks_per_ms);
}

// One Stall per delay, of 0 ms too (it returns at once), as the other
// builds make one delay per call: a machine that traces the Stalls, as
// qelefi does, then has the Linux build's delay lines.
void delay(WORD ms)
{
    DWORD start = clock_ms();
    boot->Stall(static_cast<UINTN>(ms) * 1000);
    while (clock_ms() - start < ms) {
    }
}

void gettime(struct time* t)
{
    EFI_TIME now = {};
    if (system->RuntimeServices->GetTime(&now, nullptr) != kSuccess) now = EFI_TIME{};
    t->ti_hour = now.Hour;
    t->ti_min = now.Minute;
    t->ti_sec = now.Second;
    t->ti_hund = static_cast<BYTE>(now.Nanosecond / 10000000u);
}
