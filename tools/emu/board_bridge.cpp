#include "board_bridge.h"

#include "outcome.h"
#include "platform.h"

namespace qel::emu {

std::string port_width_refusal(const char* what, uint32_t port, int size) {
    return std::to_string(size * 8) + "-bit " + what + " port " + hex(port, 4) + " is not served";
}

uint32_t board_in(uint32_t port, int size) {
    return size == 1 ? inportb(static_cast<WORD>(port)) : inportd(static_cast<WORD>(port));
}

void board_out(uint32_t port, int size, uint32_t value) {
    if (size == 1) {
        outportb(static_cast<WORD>(port), static_cast<BYTE>(value));
    } else {
        outportd(static_cast<WORD>(port), value);
    }
}

std::string memory_width_refusal(uint64_t address, unsigned size, const char* what) {
    return std::string("a ") + std::to_string(size * 8) + "-bit " + what + " of memory at " +
           hex(static_cast<uint32_t>(address), 8) + " is not served";
}

uint32_t board_read(uint64_t address) { return phys_read32(static_cast<DWORD>(address)); }

void board_write(uint64_t address, uint32_t value) { phys_write32(static_cast<DWORD>(address), value); }

// CX:DX on DOS and a Stall's UINTN on UEFI both reach past what one delay
// takes; rounding up is done in 64 bits, so the longest wait never wraps to
// nothing.
void board_wait_us(uint64_t us) {
    uint64_t ms = us / 1000 + (us % 1000 != 0);
    while (ms > 0xFFFF) {
        delay(0xFFFF);
        ms -= 0xFFFF;
    }
    delay(static_cast<WORD>(ms));
}

}  // namespace qel::emu
