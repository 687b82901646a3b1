// One run of a program on its machine, as both runners make it: the
// program's status for a board that cannot be reached set first; the files
// the program made and never put in place discarded however the process
// ends (a board that cannot be opened ends it from inside a hook, as the
// program's own exit would have discarded them); the machine built and run
// step by step to its outcome; the board closed; then the runner's status
// (the program's, or 125 after its one line) and, when asked, its figures.
#pragma once

#include "outcome.h"

#include <functional>

namespace qel::emu {

struct RunParts {
    const char* runner;                       // "qeldos", "qelefi"
    int fail_status;
    Outcome* outcome;
    std::function<bool()> build;              // false: the run is over before it began
    std::function<void()> step;               // runs until a hook stops the processor
    std::function<void(bool clean)> close_files;
    std::function<void()> stats;              // empty when not asked for
};

int run_program(const RunParts& parts);

}  // namespace qel::emu
