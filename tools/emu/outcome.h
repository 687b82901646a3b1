// How a run of an emulated program ends: with the program's own exit
// status, or stopped by the runner with status 125 and one line on standard
// error when the program did something the machine does not serve. The
// first reason to end wins; a hook that ends the run stops the processor.
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <string>

namespace qel::emu {

// The status of a run the emulation had to stop.
constexpr int kStopStatus = 125;

struct Outcome {
    bool ended = false;    // the program exited, or the run was stopped
    bool stopped = false;  // stopped by the runner: status 125
    int status = 0;        // the program's own exit status
    std::string line;      // why it was stopped
};

// Ends the run with status 125 and one line saying why.
void stop(Outcome& outcome, uc_engine* uc, const std::string& why);
// Ends the run with the program's own status.
void end_program(Outcome& outcome, uc_engine* uc, int status);
// The runner's exit status: the program's own, or 125 after "runner: line"
// on standard error.
int report(const Outcome& outcome, const char* runner);

// value in upper-case hex digits, at least digits of them, for messages.
std::string hex(uint64_t value, int digits);

}  // namespace qel::emu
