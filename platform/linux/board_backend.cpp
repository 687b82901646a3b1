// The virtual board backend: every access goes to the board in QEL_BOARD's
// folder. The board keeps its own virtual clock; the time of day is the wall
// clock at the board's opening plus the virtual time since.
#include "backend.h"
#include "posix_io.h"

#include "board.h"

#include <ctime>
#include <memory>
#include <string>

namespace qel::platform {
namespace {

qel::sim::Board* board = nullptr;
timespec opened_at{};

void board_gettime(struct time* t) {
    uint64_t elapsed_us = board->elapsed_us();
    time_t seconds = opened_at.tv_sec + static_cast<time_t>(elapsed_us / 1000000);
    long nanoseconds = opened_at.tv_nsec + static_cast<long>(elapsed_us % 1000000) * 1000;
    if (nanoseconds >= 1000000000) {
        ++seconds;
        nanoseconds -= 1000000000;
    }
    tm local{};
    localtime_r(&seconds, &local);
    t->ti_hour = static_cast<BYTE>(local.tm_hour);
    t->ti_min = static_cast<BYTE>(local.tm_min);
    t->ti_sec = static_cast<BYTE>(local.tm_sec);
    t->ti_hund = static_cast<BYTE>(nanoseconds / 10000000);
}

// Closing the board saves its state and unlocks it.
void board_close() {
    delete board;
    board = nullptr;
}

constexpr BackendOps board_ops = {
    .in8 = [](WORD port) -> BYTE { return board->in8(port); },
    .out8 = [](WORD port, BYTE value) { board->out8(port, value); },
    .in32 = [](WORD port) -> DWORD { return board->in32(port); },
    .out32 = [](WORD port, DWORD value) { board->out32(port, value); },
    .read32 = [](DWORD address) -> DWORD { return board->read32(address); },
    .write32 = [](DWORD address, DWORD value) { board->write32(address, value); },
    .enter_flat = [] { board->enter_flat(); },
    .delay = [](WORD ms) { board->delay_ms(ms); },
    .gettime = board_gettime,
    .clock_ms = [] { return static_cast<DWORD>(board->elapsed_us() / 1000); },
    .close = board_close,
    .pci_driver = [](BYTE bus, BYTE device, BYTE function) { return board->pci_driver(bus, device, function); },
    .port_driver = [](WORD first, WORD last) { return board->port_driver(first, last); },
    .phys_reachable = [](DWORD address) -> BYTE { return board->memory_reachable(address) ? 1 : 0; },
};

}  // namespace

bool board_backend_decodes(DWORD address) { return board && board->decodes_memory(address); }

void open_board_backend(const char* dir) {
    if (!*dir) fail("QEL_BOARD is set but empty; it names the folder of a virtual board");
    std::string error;
    std::unique_ptr<qel::sim::Board> opened = qel::sim::Board::open(dir, &error);
    // The board's own line names the folder; one that does not gets it added.
    if (!opened) fail(error.find(dir) != std::string::npos ? error : std::string("board ") + dir + ": " + error);
    clock_gettime(CLOCK_REALTIME, &opened_at);
    board = opened.release();
    use_backend(board_ops);
}

}  // namespace qel::platform
