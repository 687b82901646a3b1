/*
 * Records the first ending of a run, halts the engine when one is given, and turns the record into
 * an exit status.
 */
#include "outcome.h"

#include <cstdio>

namespace qel::emu {

void stop(Outcome& outcome, uc_engine* uc, const std::string& why) {
    if (outcome.ended) return;
    outcome.ended = outcome.stopped = true;
    outcome.line = why;
    if (uc) uc_emu_stop(uc);
}

void end_program(Outcome& outcome, uc_engine* uc, int status) {
    if (outcome.ended) return;
    outcome.ended = true;
    outcome.status = status;
    if (uc) uc_emu_stop(uc);
}

int report(const Outcome& outcome, const char* runner) {
    if (!outcome.stopped) return outcome.status;
    std::fprintf(stderr, "%s: %s\n", runner, outcome.line.c_str());
    return kStopStatus;
}

std::string hex(uint64_t value, int digits) {
    // A 64-bit value needs at most 16 hex digits and the terminator; hex(0x2F, 4) gives 002F.
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace qel::emu
