// The access trace (QEL_TRACE=FILE): one line per hardware access, appended
// in the order made. Lines are built by hand into a large buffer; it goes to
// the file when it fills, at each delay and when the backend closes.
#pragma once

#include "platform.h"

namespace qel::platform {

// True while a trace file is open: the one branch each access pays.
extern bool trace_on;

// Opens the file QEL_TRACE names, when it is set; ends the run on failure.
void trace_open_from_environment();
// The descriptor of path opened for appending the trace, or the end of
// the run with one line saying why path may not take it.
int open_trace(const char* path);
void trace_close();  // flushes and closes

void trace_port8(const char* op, WORD port, BYTE value);     // "in8 PPPP VV"
void trace_port32(const char* op, WORD port, DWORD value);   // "in32 PPPP VVVVVVVV"
void trace_memory(const char* op, DWORD address, DWORD value); // "rd32 AAAAAAAA VVVVVVVV"
void trace_delay(WORD ms);                                   // "delay N", then flushed
void trace_flat();                                           // "flat"

}  // namespace qel::platform
