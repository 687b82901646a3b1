// The program's accesses that reach the virtual board: every one goes
// through the platform library, as the Linux build's do, so the trace, the
// board's clock and its state are the same. Ports are 8 or 32 bits wide and
// memory is reached by whole aligned dwords, as the tools reach them; any
// other width is one the board was never driven with, and the runner stops.
#pragma once

#include <cstdint>
#include <string>

namespace qel::emu {

inline bool port_width_served(int size) { return size == 1 || size == 4; }
// The line that refuses an IN or OUT of any other width.
std::string port_width_refusal(const char* what, uint32_t port, int size);
uint32_t board_in(uint32_t port, int size);               // size 1 or 4
void board_out(uint32_t port, int size, uint32_t value);  // size 1 or 4

inline bool memory_access_served(uint64_t address, unsigned size) { return size == 4 && (address & 3) == 0; }
// The line that refuses any other memory access.
std::string memory_width_refusal(uint64_t address, unsigned size, const char* what);
uint32_t board_read(uint64_t address);
void board_write(uint64_t address, uint32_t value);

// A wait the program asks of its machine, in microseconds, as the board's
// delays: whole milliseconds rounded up, one platform delay (and one trace
// line) per wait, or as many of 65535 ms as a longer one takes.
void board_wait_us(uint64_t us);

}  // namespace qel::emu
