/*
 * Keeps the current run in a pointer that the exit handler reads, so an exit from inside build or
 * step still discards its files; once they are closed the pointer is cleared.
 */
#include "run.h"

#include "platform.h"

#include <cstdlib>

namespace qel::emu {
namespace {

const RunParts* running = nullptr;

void discard_at_exit() {
    if (running) running->close_files(false);
}

}  // namespace

int run_program(const RunParts& parts) {
    // A static initializer, so the handler is registered once however many runs follow.
    static bool hooked = std::atexit(discard_at_exit) == 0;
    (void)hooked;
    running = &parts;
    platform_fail_status(parts.fail_status);
    if (parts.build()) {
        while (!parts.outcome->ended) parts.step();
    }
    parts.close_files(!parts.outcome->stopped);
    running = nullptr;
    platform_close();
    int status = report(*parts.outcome, parts.runner);
    if (!parts.outcome->stopped && parts.stats) parts.stats();
    return status;
}

}  // namespace qel::emu
