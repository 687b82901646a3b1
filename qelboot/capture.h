// While a program runs, its console is the launcher's: the system table's
// ConOut and StdErr are both one text output of the launcher's own, which
// shows each string on the firmware's screen and appends it to QEL.LOG. The
// two being one and the same, a program that writes its standard error to
// the screen as well when StdErr is not the screen writes it once, and
// every line reaches the screen and the log exactly once, as shown (tabs
// already expanded, line ends as the screen needs them).
#pragma once

namespace qel::launcher {

void capture_begin();
void capture_end();  // the firmware's consoles back in the system table

// True once a program has asked the user not to remove power: the tools say
// "do not remove power" when the EC stays held in reset on a flash that may
// be half written, and a machine powered off then may have no EC firmware to
// power it on again.
bool asked_to_keep_power();

}  // namespace qel::launcher
