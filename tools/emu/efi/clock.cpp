// Time on the machine. The UEFI layer's millisecond clock is the processor's
// time-stamp counter, whose rate it measures once against a Stall of 10 ms
// (once per image: each image has a layer of its own), and it tops every
// delay up from that clock. Here the counter reads the
// board's virtual clock (through the platform library, as the Linux build's
// clock is read) plus the firmware's own time, in ticks of 1 ns: the
// calibration's Stall is that time. It moves the counter by 10 ms and
// nothing else, so it is neither a trace line nor time on the board; every
// later Stall is a delay of the tool's, one platform delay and one trace
// line, after which the counter has moved by exactly that many milliseconds
// and the top-up has nothing left to wait for. The layer counts its clock
// from the counter's zero, so its milliseconds are the board's own plus the
// calibration's: every difference the tools take is the Linux build's.
#include "machine.h"

#include "board_bridge.h"
#include "platform.h"

namespace qel::efiemu {
namespace {

constexpr uint64_t kTicksPerMs = 1000000;
constexpr uint64_t kCalibrationUs = 10000;
constexpr uint64_t kLongestDelayUs = 0xFFFFull * 1000;  // delay(WORD ms) asks at most this

// RDTSC is read here, at each place in the program's code that holds one.
// The hook sees the RDTSC, lets the emulator run it, and at the next
// instruction gives EDX:EAX the counter's value; the program goes on as it
// would, with no jump for the emulator to follow. (A next instruction
// reached another way is left alone.)
void on_rdtsc(uc_engine*, uint64_t address, uint32_t, void* user) {
    Machine& m = *static_cast<Machine*>(user);
    if (m.outcome.ended) return;
    if (m.tsc_site != address - 2) {
        m.tsc_site = address;
        return;
    }
    m.tsc_site = 0;
    uint64_t tsc = tsc_now(m);
    ++current_image(m).tsc_reads;  // the sites are in the images' code, and only the running one runs
    set_reg(m, UC_X86_REG_RAX, tsc & 0xFFFFFFFF);
    set_reg(m, UC_X86_REG_RDX, tsc >> 32);
}

}  // namespace

uint64_t tsc_now(Machine& m) { return kTicksPerMs * (uint64_t{clock_ms()} + m.firmware_ms); }

void install_clock(Machine& m, Image& image) {
    for (uint64_t site : image.tsc_sites) {
        uc_hook hook;
        uc_hook_add(m.uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_rdtsc), &m, site, site + 2);
        image.hooks.push_back(hook);
    }
}

void stall(Machine& m, uint64_t us) {
    Image& image = current_image(m);
    if (!image.calibrated && image.tsc_reads > 0) {
        if (us != kCalibrationUs)
            return stop(m, "Stall(" + std::to_string(us) + ") after the first read of the time-stamp counter: the "
                           "clock's calibration is a Stall of " + std::to_string(kCalibrationUs) + " us");
        image.calibrated = true;
        m.firmware_ms += kCalibrationUs / 1000;
        return;
    }
    if (us > kLongestDelayUs)
        return stop(m, "Stall(" + std::to_string(us) + ") is longer than any delay of the tools (65535 ms)");
    emu::board_wait_us(us);
}

}  // namespace qel::efiemu
