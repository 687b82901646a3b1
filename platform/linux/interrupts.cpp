// Held interrupts: from interrupts_hold() on, SIGINT, SIGTERM and SIGHUP
// only set a flag that the tool asks for where it can stop without harm,
// and SIGPIPE is ignored, so a console that has gone away makes its writes
// fail (and be dropped) instead of ending the run.
#include "interrupts.h"

#include "platform.h"

#include <csignal>

namespace qel::platform {
namespace {

constexpr int kHeld[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previous[sizeof kHeld / sizeof kHeld[0]];
bool holding = false;
volatile std::sig_atomic_t arrived = 0;

void note(int) { arrived = 1; }

}  // namespace

void interrupts_restore() {
    if (!holding) return;
    for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i) sigaction(kHeld[i], &previous[i], nullptr);
    holding = false;
}

}  // namespace qel::platform

using namespace qel::platform;

// SA_RESTART: a console write or a sleep that the signal interrupts goes on.
void interrupts_hold(void) {
    if (holding) return;
    for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i) {
        struct sigaction action {};
        action.sa_handler = kHeld[i] == SIGPIPE ? SIG_IGN : note;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(kHeld[i], &action, &previous[i]);
    }
    holding = true;
}

BYTE interrupt_pending(void) { return arrived ? 1 : 0; }
