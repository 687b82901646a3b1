// QEL.LOG on the stick, beside the screen: everything the launcher says and
// everything the programs print while they run is shown and appended to the
// log, boot after boot. Each line goes to the stick as it ends and is put on
// the disk at once, so a power cut loses at most the line being written.
#pragma once

#include "platform.h"

namespace qel::launcher {

// Opens QEL.LOG for appending; false when the stick takes no writing.
bool log_open();
// Whether the log still takes what is said; when not, why ("the stick is
// full", "the stick is write-protected", ...).
bool log_writing();
const char* log_trouble();

// Shows the formatted text on the screen and appends it to the log.
void say(const char* format, ...);
// Appends text that is already on the screen (what a program printed).
void log_append(const char* bytes, DWORD count);
// What is held of an unfinished line goes to the stick now, and the file to the disk.
void log_flush();
void log_close();

}  // namespace qel::launcher
