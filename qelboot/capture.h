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

}  // namespace qel::launcher
